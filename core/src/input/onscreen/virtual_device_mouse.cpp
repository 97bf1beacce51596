#include "input/onscreen/virtual_device_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "input/input_state.h"
#include "input/input_transitions.h"
#include "input/onscreen/gamepad_changes.h"

namespace {

constexpr double kPointerScale = 0.01;
constexpr double kWheelScale = 0.05;
constexpr int32_t kWheelNotch = 120;
constexpr int32_t kAxisMin = -32768;
constexpr int32_t kAxisMax = 32767;

int32_t stick_speed(int32_t axis)
{
    return std::abs(axis) > VirtualDeviceMouse::kDeadZone ? axis : 0;
}

// The snapshot's motion fields are 16-bit; a sum that would wrap saturates instead.
void add_saturated(int16_t& field, int32_t amount)
{
    const int32_t sum = static_cast<int32_t>(field) + amount;
    field = static_cast<int16_t>(
        std::clamp<int32_t>(sum, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Truncated towards zero and kept within 16 bits, as the snapshot holds it.
int32_t whole_16(double value)
{
    return static_cast<int32_t>(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

}  // namespace

void VirtualDeviceMouse::activateDevice()
{
    // A speed left from the last time it was open would drift the pointer until a stick moves.
    horizontal_speed_ = vertical_speed_ = wheel_speed_ = 0;
    horizontal_accumulator_ = vertical_accumulator_ = wheel_accumulator_ = 0.0;
    acceleration_time_ = 0.0;
    VirtualDeviceAbstract::activateDevice();
}

bool VirtualDeviceMouse::processInput(const kr_input_state& /*state*/) { return isDeviceActive(); }

void VirtualDeviceMouse::emulate(kr_input_state& state, double dt)
{
    if (!isDeviceActive())
        return;
    takeGamepads(state);
    move(state, dt);
}

void VirtualDeviceMouse::takeGamepads(kr_input_state& state)
{
    // The physical mouse is silenced while the on-screen one is open.
    std::fill(state.mouse_button_transitions, state.mouse_button_transitions + 8, uint8_t{0});
    state.mouse_dx = state.mouse_dy = 0;
    state.mouse_accelerated_dx = state.mouse_accelerated_dy = 0;
    state.wheel_vertical = state.wheel_horizontal = 0;

    // A change on a later gamepad overrides an earlier one.
    for (kr_gamepad_state& pad : state.gamepads) {
        if (pad.axis_deltas[0] != 0)
            horizontal_speed_ = stick_speed(pad.axis_values[0]);
        if (pad.axis_deltas[1] != 0)
            vertical_speed_ = stick_speed(pad.axis_values[1]);
        if (pad.axis_deltas[4] != 0)
            wheel_speed_ = stick_speed(pad.axis_values[4]);
        if (pad.axis_deltas[5] != 0)
            wheel_speed_ = stick_speed(pad.axis_values[5]);
        if (pad.pov_changes != 0) {
            switch (pad.pov & 0xff) {
            case 0: vertical_speed_ = 0; break;
            case 1: vertical_speed_ = kAxisMin; break;
            case 16: vertical_speed_ = kAxisMax; break;
            default: break;
            }
            switch (pad.pov >> 8) {
            case 0: horizontal_speed_ = 0; break;
            case 1: horizontal_speed_ = kAxisMax; break;
            case 16: horizontal_speed_ = kAxisMin; break;
            default: break;
            }
        }
        // Every press and release of the pad's button, a tap within one step included, is one
        // of the mouse button's, so a quick tap is a click and not a bare release.
        for (uint32_t button = 0; button < 2; ++button)
            kr_input::replay_transitions(pad.button_transitions[button], pad.button_states[button] != 0,
                                         [&](bool press) {
                                             state.mouse_button_states[button] = press ? 1 : 0;
                                             ++state.mouse_button_transitions[button];
                                         });
        consumeGamepadChanges(pad);
    }
}

void VirtualDeviceMouse::move(kr_input_state& state, double dt)
{
    // The pointer starts slowly and speeds up over the first second of a movement.
    if (horizontal_speed_ != 0 || vertical_speed_ != 0)
        acceleration_time_ = std::min(1.0, acceleration_time_ + dt);
    else
        acceleration_time_ = 0.0;
    const double factor = 1.7 * acceleration_time_ * acceleration_time_ + 0.3;

    horizontal_accumulator_ += horizontal_speed_ * factor * dt * kPointerScale;
    vertical_accumulator_ += vertical_speed_ * factor * dt * kPointerScale;
    wheel_accumulator_ += wheel_speed_ * dt * kWheelScale;

    // Amounts too small to report stay in the accumulators for the next step.
    const int32_t dx = whole_16(horizontal_accumulator_);
    const int32_t dy = whole_16(vertical_accumulator_);
    const int32_t dw = -whole_16(wheel_accumulator_);
    if (std::abs(dx) > 1) {
        horizontal_accumulator_ -= dx;
        add_saturated(state.mouse_dx, dx);
        add_saturated(state.mouse_accelerated_dx, dx);
    }
    if (std::abs(dy) > 1) {
        vertical_accumulator_ -= dy;
        add_saturated(state.mouse_dy, dy);
        add_saturated(state.mouse_accelerated_dy, dy);
    }
    if (std::abs(dw) > kWheelNotch) {
        wheel_accumulator_ += dw;
        add_saturated(state.wheel_vertical, dw);
    }
}
