/*
 * Walks one snapshot in a fixed order and hands the transmitter events that share one time.
 * Motion, axes and the hat give at most one event each, built from the current values when
 * something changed, while buttons and keys are replayed from their transition counter and final
 * state. Nothing is remembered between calls, so passing the same snapshot twice adds its events
 * twice.
 */
#include "input/snapshot_events.h"

#include "input/input_transitions.h"

namespace {

bool present(uint8_t flag) { return flag == 1; }

}  // namespace

void add_snapshot_events(const kr_input_state& state, const kr_input_devices& devices, uint64_t time,
                         InputBaseTransmitter& transmitter)
{
    // The wheel alone is enough for a motion event. The order of the five values matters:
    // write_motion multiplies index 2, the wheel, by 120.
    if (state.mouse_dx || state.mouse_dy || state.mouse_accelerated_dx || state.mouse_accelerated_dy ||
        state.wheel_vertical)
        transmitter.AddMouse(InputEvent::mouse_move(
            {state.mouse_dx, state.mouse_dy, state.wheel_vertical, state.mouse_accelerated_dx,
             state.mouse_accelerated_dy},
            time));

    // A counter of 3 with the button now down gives press, release, press; a counter of 2 with it
    // up gives press, release.
    for (uint32_t button = 0; button < KR_INPUT_MOUSE_BUTTON_COUNT; ++button)
        kr_input::replay_transitions(state.mouse_button_transitions[button], state.mouse_button_states[button] != 0,
                  [&](bool press) { transmitter.AddMouse(InputEvent::mouse_button(press, button, time)); });

    for (uint32_t key = 0; key < KR_INPUT_KEY_COUNT; ++key)
        kr_input::replay_transitions(state.key_transitions[key], state.key_states[key] != 0, [&](bool press) {
            transmitter.AddKeyboard(InputEvent::key(press, key, state.lock_keys, time));
        });

    for (uint32_t g = 0; g < KR_INPUT_GAMEPAD_COUNT; ++g) {
        const kr_gamepad_device& device = devices.gamepads[g];
        if (!present(device.present))
            continue;
        const kr_gamepad_state& pad = state.gamepads[g];
        // The id follows the slot, not the number of pads present: a lone pad in slot 2 is still
        // kFirstGamepadDevice + 2.
        const uint32_t id = InputEvent::kFirstGamepadDevice + g;
        for (uint32_t button = 0; button < KR_INPUT_GAMEPAD_BUTTON_COUNT; ++button)
            kr_input::replay_transitions(pad.button_transitions[button], pad.button_states[button] != 0, [&](bool press) {
                transmitter.AddJoystick(InputEvent::joystick_button(press, id, button, time));
            });
        // An axis is numbered among the axes the device has.
        uint32_t ordinal = 0;
        for (uint32_t axis = 0; axis < KR_INPUT_GAMEPAD_AXIS_COUNT; ++axis) {
            if (pad.axis_deltas[axis] != 0)
                transmitter.AddJoystick(InputEvent::joystick_axis(id, ordinal, pad.axis_values[axis], time));
            // Counted after the axis's own event, so the first axis present is number 0. With axes
            // 0, 2 and 3 present, axis 3 is sent as 2.
            if (present(device.axes[axis]))
                ++ordinal;
        }
        if (pad.pov_changes != 0)
            transmitter.AddJoystick(InputEvent::joystick_pov(id, pad.pov, time));
    }
}
