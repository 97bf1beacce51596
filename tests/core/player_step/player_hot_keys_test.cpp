#include <gtest/gtest.h>

#include "fake_context.h"
#include "ga/ga_events.h"
#include "input/scan_codes.h"
#include "player/step/player_hot_keys.h"
#include "player/step/statistics_overlay.h"
#include "step_fakes.h"

namespace {

using GAEvent = std::pair<int32_t, int32_t>;
using Notices = std::vector<std::pair<std::string, NotifyIconType>>;

// The hot keys over recording fakes; step returns the snapshot as the devices after them see it.
struct HotKeysRig {
    kr_input_state step(kr_input_state state)
    {
        hot_keys.step(StepContext{fake.context(), nullptr, 0.01, &render, &state});
        return state;
    }

    FakeContext fake;
    FakeStepHost host;
    StatisticsOverlay overlay{host};
    PlayerHotKeys hot_keys{host, overlay};
    bool render = false;
};

class HotKeysTest : public ::testing::Test, protected HotKeysRig {
protected:
    static kr_input_state chord(int button)
    {
        kr_input_state state{};
        for (const int held : {4, 5})
            kr_input_gamepad_press(&state, 1, static_cast<uint32_t>(held));
        kr_input_gamepad_press(&state, 1, static_cast<uint32_t>(button));
        return state;
    }
};

TEST_F(HotKeysTest, LeftCtrlF1TogglesTheOverlayOncePerPressAndTheGameNeverSeesIt)
{
    kr_input_state state{};
    kr_input_key_press(&state, scan_code::kLeftControl, 0);
    kr_input_key_press(&state, scan_code::kF1, 0);
    const kr_input_state after = step(state);
    EXPECT_TRUE(overlay.isShown());
    EXPECT_EQ(host.subscription_hotkey_checks, 1);  // the experiment's keys are looked at every step
    for (const int key : {scan_code::kLeftControl, scan_code::kF1}) {
        EXPECT_EQ(after.key_states[key], 0);
        EXPECT_EQ(after.key_transitions[key], 0);
    }
    // What the GUI (and after it the input service) saw.
    ASSERT_EQ(host.frame.gui_input.seen.size(), 1u);
    EXPECT_EQ(host.frame.gui_input.seen[0].key_states[scan_code::kF1], 0);

    // Both keys still held in the next snapshot, without a new press of F1: no toggle.
    kr_input_state held{};
    held.key_states[scan_code::kLeftControl] = 1;
    held.key_states[scan_code::kF1] = 1;
    step(held);
    EXPECT_TRUE(overlay.isShown());

    step(state);
    EXPECT_FALSE(overlay.isShown());

    // F1 alone is the game's.
    kr_input_state f1{};
    kr_input_key_press(&f1, scan_code::kF1, 0);
    EXPECT_EQ(step(f1).key_states[scan_code::kF1], 1);
}

// What happened between two steps, in order: keys and pad 0's buttons, each pressed (+) or
// released (-), over what was held before.
struct Change {
    bool pad;
    uint32_t code;
    bool press;
};

kr_input_state snapshotOf(std::initializer_list<Change> held, std::initializer_list<Change> changes)
{
    kr_input_state state{};
    for (const Change& change : held) {
        if (change.pad)
            state.gamepads[0].button_states[change.code] = 1;
        else
            state.key_states[change.code] = 1;
    }
    for (const Change& change : changes) {
        if (change.pad)
            (change.press ? kr_input_gamepad_press : kr_input_gamepad_release)(&state, 0, change.code);
        else
            (change.press ? kr_input_key_press : kr_input_key_release)(&state, change.code, 0);
    }
    return state;
}

// A chord tapped faster than one step acts once, as a slow one does.
TEST_F(HotKeysTest, ChordsTappedWithinOneSnapshotActOnce)
{
    constexpr uint32_t kCtrl = scan_code::kLeftControl;
    constexpr uint32_t kF1 = scan_code::kF1;
    const Change ctrl_down{false, kCtrl, true}, ctrl_up{false, kCtrl, false};
    const Change f1_down{false, kF1, true}, f1_up{false, kF1, false};
    const Change a_down{true, 4, true}, a_up{true, 4, false};
    const Change b_down{true, 5, true}, b_up{true, 5, false};
    const Change nine_down{true, 9, true}, nine_up{true, 9, false};
    const struct {
        const char* name;
        kr_input_state snapshot;
        bool overlay_shown;
        bool mouse_open;
    } cases[] = {
        {"Ctrl + F1 tapped whole", snapshotOf({}, {ctrl_down, f1_down, f1_up, ctrl_up}), true, false},
        {"F1 tapped with Ctrl held", snapshotOf({ctrl_down}, {f1_down, f1_up}), true, false},
        {"F1 tapped twice with Ctrl held", snapshotOf({ctrl_down}, {f1_down, f1_up, f1_down, f1_up}), true, false},
        {"F1 released with Ctrl held", snapshotOf({ctrl_down, f1_down}, {f1_up}), false, false},
        {"F1 tapped without Ctrl", snapshotOf({}, {f1_down, f1_up}), false, false},
        {"button 9 tapped with the shoulders held", snapshotOf({a_down, b_down}, {nine_down, nine_up}), false, true},
        {"the pad chord tapped whole",
         snapshotOf({}, {a_down, b_down, nine_down, nine_up, b_up, a_up}),
         false,
         true},
        {"button 9 released with the shoulders held", snapshotOf({a_down, b_down, nine_down}, {nine_up}), false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotKeysRig rig;
        const kr_input_state after = rig.step(c.snapshot);
        EXPECT_EQ(rig.overlay.isShown(), c.overlay_shown);
        EXPECT_EQ(rig.host.frame.mouse.isDeviceActive(), c.mouse_open);
        if (c.overlay_shown) {
            EXPECT_EQ(after.key_transitions[kF1], 0) << "the game saw the chord";
        }
        if (c.mouse_open) {
            EXPECT_EQ(after.gamepads[0].button_transitions[9], 0) << "the game saw the chord";
        }
    }
}

TEST_F(HotKeysTest, GamepadChordsOpenTheMouseThenSwitchToTheKeyboard)
{
    kr_input_state after = step(chord(9));
    EXPECT_TRUE(host.frame.mouse.isDeviceActive());
    EXPECT_FALSE(host.frame.keyboard.isDeviceActive());
    EXPECT_EQ(host.events, (std::vector<GAEvent>{{GAEC_VIRTUAL_MOUSE, GAEA_OPEN}}));
    EXPECT_EQ(host.flushes, 1);
    EXPECT_EQ(host.frame.notices, (Notices{{"mouse hint", NOTIFY_ICON_MOUSE}}));
    EXPECT_EQ(after.gamepads[1].button_states[9], 0);  // the chord is not the game's

    host.events.clear();
    host.frame.notices.clear();
    step(chord(8));
    EXPECT_FALSE(host.frame.mouse.isDeviceActive());
    EXPECT_TRUE(host.frame.keyboard.isDeviceActive());
    EXPECT_EQ(host.events,
              (std::vector<GAEvent>{{GAEC_VIRTUAL_MOUSE, GAEA_CLOSE}, {GAEC_VIRTUAL_KEYBOARD, GAEA_OPEN}}));
    EXPECT_EQ(host.flushes, 2);
    EXPECT_EQ(host.frame.notices,
              (Notices{{"keyboard hint", NOTIFY_ICON_KEYBOARD}}));

    host.events.clear();
    step(chord(8));
    EXPECT_FALSE(host.frame.keyboard.isDeviceActive());
    EXPECT_EQ(host.events, (std::vector<GAEvent>{{GAEC_VIRTUAL_KEYBOARD, GAEA_CLOSE}}));
}

TEST_F(HotKeysTest, ReleasingTheChordButtonLeavesTheDeviceOpen)
{
    step(chord(9));
    kr_input_state release{};
    for (const uint32_t held : {4u, 5u, 9u})
        release.gamepads[1].button_states[held] = 1;
    kr_input_gamepad_release(&release, 1, 9);
    step(release);
    EXPECT_TRUE(host.frame.mouse.isDeviceActive());
    EXPECT_EQ(host.events, (std::vector<GAEvent>{{GAEC_VIRTUAL_MOUSE, GAEA_OPEN}}));
}

TEST_F(HotKeysTest, WithoutBothShouldersButtonNineIsTheGames)
{
    kr_input_state state{};
    kr_input_gamepad_press(&state, 0, 4);
    kr_input_gamepad_press(&state, 0, 9);
    const kr_input_state after = step(state);
    EXPECT_FALSE(host.frame.mouse.isDeviceActive());
    EXPECT_EQ(after.gamepads[0].button_states[9], 1);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(HotKeysTest, AnOpenMouseTakesTheGamepadBeforeTheGui)
{
    step(chord(9));
    kr_input_state state{};
    kr_input_gamepad_press(&state, 0, 0);
    host.frame.gui_input.seen.clear();
    step(state);
    ASSERT_EQ(host.frame.gui_input.seen.size(), 1u);
    EXPECT_EQ(host.frame.gui_input.seen[0].gamepads[0].button_transitions[0], 0);
    EXPECT_EQ(host.frame.gui_input.seen[0].mouse_button_states[0], 1);
}

TEST_F(HotKeysTest, BeforeTheGuiExistsOnlyTheOverlayChordActs)
{
    host.gui = nullptr;
    kr_input_state state = chord(9);
    kr_input_key_press(&state, scan_code::kLeftControl, 0);
    kr_input_key_press(&state, scan_code::kF1, 0);
    step(state);
    EXPECT_TRUE(overlay.isShown());
    EXPECT_FALSE(host.frame.mouse.isDeviceActive());
}

}  // namespace
