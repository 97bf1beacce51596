// Gamepad buttons tapped faster than one step on the on-screen mouse and keyboard: what the game
// receives is read from the snapshots the way the input service reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/input_transitions.h"
#include "input/onscreen/virtual_device_keyboard.h"
#include "input/onscreen/virtual_device_mouse.h"

namespace {

// One snapshot of pad 0: a button, whether it was held before, and its presses (+) and
// releases (-) since the previous step.
struct PadSnapshot {
    uint32_t button;
    bool held_before;
    const char* changes;
};

kr_input_state snapshotOf(const PadSnapshot& pad)
{
    kr_input_state state{};
    state.gamepads[0].button_states[pad.button] = pad.held_before ? 1 : 0;
    for (const char* change = pad.changes; *change; ++change)
        (*change == '+' ? kr_input_gamepad_press : kr_input_gamepad_release)(&state, 0, pad.button);
    return state;
}

// The mouse buttons' and keys' events of a snapshot, as "M0+" (mouse button 0 pressed) or
// "K16-" (scan code 16 released), in order.
void appendEvents(const kr_input_state& state, std::string& events)
{
    const auto add = [&](char kind, uint32_t index, bool press) {
        events += (events.empty() ? "" : " ") + std::string(1, kind) + std::to_string(index) + (press ? "+" : "-");
    };
    for (uint32_t button = 0; button < KR_INPUT_MOUSE_BUTTON_COUNT; ++button)
        kr_input::replay_transitions(state.mouse_button_transitions[button], state.mouse_button_states[button] != 0,
                                     [&](bool press) { add('M', button, press); });
    for (uint32_t key = 1; key < KR_INPUT_KEY_COUNT; ++key)
        kr_input::replay_transitions(state.key_transitions[key], state.key_states[key] != 0,
                                     [&](bool press) { add('K', key, press); });
}

// The device opened and stepped as the Player steps it; the keyboard is also animated as its
// frame is drawn and stepped on until its queue is written out.
std::string eventsFrom(bool keyboard_device, const std::vector<PadSnapshot>& snapshots)
{
    VirtualDeviceMouse mouse;
    VirtualDeviceKeyboard keyboard;
    VirtualDeviceAbstract& device = keyboard_device ? static_cast<VirtualDeviceAbstract&>(keyboard) : mouse;
    device.activateDevice();
    std::string events;
    const auto step = [&](kr_input_state state, double dt) {
        device.emulate(state, dt);
        if (keyboard_device)
            keyboard.update(dt);
        appendEvents(state, events);
    };
    step(kr_input_state{}, 0.2);  // the keyboard fully open
    for (const PadSnapshot& snapshot : snapshots)
        step(snapshotOf(snapshot), 0.02);
    for (int i = 0; i < 100 && keyboard.queuedEvents() > 0; ++i)
        step(kr_input_state{}, 0.02);
    return events;
}

TEST(OnScreenDevicesGamepadTaps, EveryPressAndReleaseWithinOneStepCounts)
{
    constexpr bool kMouse = false;
    constexpr bool kKeyboard = true;
    const struct {
        const char* name;
        bool device;
        std::vector<PadSnapshot> snapshots;
        const char* events;
    } cases[] = {
        {"mouse: button 0 tapped is a left click", kMouse, {{0, false, "+-"}}, "M0+ M0-"},
        {"mouse: button 1 tapped is a right click", kMouse, {{1, false, "+-"}}, "M1+ M1-"},
        {"mouse: a double tap is two clicks", kMouse, {{0, false, "+-+-"}}, "M0+ M0- M0+ M0-"},
        {"mouse: released and pressed again while held", kMouse,
         {{0, false, "+"}, {0, true, "-+"}, {0, true, "-"}}, "M0+ M0- M0+ M0-"},
        {"keyboard: button 0 tapped types the selected key", kKeyboard, {{0, false, "+-"}}, "K16+ K16-"},
        {"keyboard: a double tap types it twice", kKeyboard, {{0, false, "+-+-"}}, "K16+ K16- K16+ K16-"},
        {"keyboard: released and pressed again while held", kKeyboard,
         {{0, false, "+"}, {0, true, "-+"}, {0, true, "-"}}, "K16+ K16- K16+ K16-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eventsFrom(c.device, c.snapshots), c.events);
    }
}

}  // namespace
