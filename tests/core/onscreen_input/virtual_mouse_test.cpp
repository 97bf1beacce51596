/*
 * Checks how the on-screen mouse turns the sticks, hat and button 0 of gamepad 0 into mouse input.
 * Each test opens a device with activateDevice and passes a kr_input_state to emulate, which
 * rewrites that same snapshot: it fills in the mouse fields and clears the gamepad changes it
 * used. The device remembers the stick between calls, so a snapshot without changes means that the
 * stick has not moved, not that it is centred.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "input/input_state.h"
#include "input/onscreen/virtual_device_mouse.h"

namespace {

kr_input_state stickAt(int32_t x, int32_t y)
{
    kr_input_state state{};
    kr_input_gamepad_axis(&state, 0, 0, x);
    kr_input_gamepad_axis(&state, 0, 1, y);
    return state;
}

TEST(VirtualMouse, StickValuesBecomeSpeedsOutsideTheDeadZone)
{
    // The limit itself still counts as rest: 4096 gives 0 while 4097 gives 4097, so the dead zone
    // is not subtracted from larger values.
    struct Case {
        int32_t axis;
        int32_t speed;
    } cases[] = {{4096, 0}, {-4096, 0}, {4097, 4097}, {-4097, -4097}, {32767, 32767}, {-32768, -32768}, {100, 0}};
    for (const Case& c : cases) {
        VirtualDeviceMouse mouse;
        mouse.activateDevice();
        kr_input_state state = stickAt(c.axis, c.axis);
        mouse.emulate(state, 0.0);
        EXPECT_EQ(mouse.horizontalSpeed(), c.speed) << c.axis;
        EXPECT_EQ(mouse.verticalSpeed(), c.speed) << c.axis;
        // The gamepad's change is consumed: the game does not see the stick.
        EXPECT_EQ(state.gamepads[0].axis_deltas[0], 0);
    }
}

TEST(VirtualMouse, ThePointerSpeedsUpOverTheFirstSecond)
{
    // factor = 1.7 t^2 + 0.3 with t the time the pointer has moved, up to 1 s.
    VirtualDeviceMouse mouse;
    mouse.activateDevice();
    kr_input_state state = stickAt(20000, 0);
    double expected_total = 0.0;
    // Only whole pixels are reported, so fractions must carry over to later steps: cutting each
    // step on its own would lose about 3.9 of the roughly 391 pixels, more than the tolerance of
    // 2.
    int reported_total = 0;
    double t = 0.0;
    for (int step = 0; step < 15; ++step) {
        const double dt = 0.1;
        // Time advances before it is used: the first step has t = 0.1 and adds 20000 * 0.317 * 0.1
        // * 0.01 = 6.34 pixels, and from t = 1 each step adds 40.
        t = std::min(1.0, t + dt);
        expected_total += 20000 * (1.7 * t * t + 0.3) * dt * 0.01;
        mouse.emulate(state, dt);
        reported_total += state.mouse_dx;
        EXPECT_EQ(state.mouse_dx, state.mouse_accelerated_dx);
        state = kr_input_state{};  // the next snapshot: the stick stays where it was
    }
    // What is not reported yet is below two pixels.
    EXPECT_NEAR(reported_total, expected_total, 2.0);
    EXPECT_GT(reported_total, 0);
}

TEST(VirtualMouse, ClosedItLeavesTheSnapshotAloneOpenItSilencesThePhysicalMouse)
{
    VirtualDeviceMouse mouse;
    kr_input_state state{};
    kr_input_mouse_move(&state, 5, 6, 5, 6);
    kr_input_gamepad_press(&state, 0, 0);
    mouse.emulate(state, 0.1);
    EXPECT_FALSE(mouse.processInput(state));
    EXPECT_EQ(state.mouse_dx, 5);
    EXPECT_EQ(state.mouse_button_states[0], 0);

    // The same snapshot is used again: the closed device left the gamepad press in it, so the
    // opened one can still turn it into a mouse press.
    mouse.activateDevice();
    EXPECT_TRUE(mouse.processInput(state));
    mouse.emulate(state, 0.1);
    EXPECT_EQ(state.mouse_dx, 0);
    EXPECT_EQ(state.mouse_button_states[0], 1);  // gamepad button 0 is the left button
    EXPECT_EQ(state.mouse_button_transitions[0], 1);
    EXPECT_EQ(state.gamepads[0].button_transitions[0], 0);
}

TEST(VirtualMouse, TheHatMovesAtFullSpeed)
{
    // Each direction has its own hex digit in pov; up and left give -32768, down and right 32767.
    struct Case {
        uint16_t pov;
        int32_t horizontal;
        int32_t vertical;
    } cases[] = {{0x0001, 0, -32768}, {0x0010, 0, 32767}, {0x0100, 32767, 0}, {0x1000, -32768, 0}, {0x0000, 0, 0}};
    for (const Case& c : cases) {
        VirtualDeviceMouse mouse;
        mouse.activateDevice();
        kr_input_state state{};
        state.gamepads[0].pov = c.pov;
        state.gamepads[0].pov_changes = 1;
        mouse.emulate(state, 0.0);
        EXPECT_EQ(mouse.horizontalSpeed(), c.horizontal) << c.pov;
        EXPECT_EQ(mouse.verticalSpeed(), c.vertical) << c.pov;
    }
}

TEST(VirtualMouse, ReopenedItStartsAtRest)
{
    VirtualDeviceMouse mouse;
    mouse.activateDevice();
    kr_input_state pushed = stickAt(20000, -20000);
    kr_input_gamepad_axis(&pushed, 0, 4, 20000);
    // 30 steps of 0.05 s make 1.5 s, past the one second of speeding up, so the device closes at
    // full speed.
    for (int step = 0; step < 30; ++step) {
        mouse.emulate(pushed, 0.05);
        pushed = kr_input_state{};  // the stick stays where it is
    }
    mouse.deactivateDevice();
    mouse.activateDevice();
    // Until a stick moves again the pointer and the wheel stand still.
    for (int step = 0; step < 60; ++step) {
        kr_input_state state{};
        mouse.emulate(state, 0.05);
        EXPECT_EQ(state.mouse_dx, 0) << step;
        EXPECT_EQ(state.mouse_dy, 0) << step;
        EXPECT_EQ(state.wheel_vertical, 0) << step;
    }
}

}  // namespace
