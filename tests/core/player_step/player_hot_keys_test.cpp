/*
 * Feeds hand-built input snapshots to the Player's hot keys over recording fakes, then checks both
 * what a chord did and what it left in the snapshot. A snapshot travels in a fixed order: in the
 * table test the shell's TakeHotKeys reads it first, then the Player's chords and an open
 * on-screen device, and the GUI last. A chord that is taken is cleared on the way, so the later
 * readers do not see it. Most of the cases turn on the difference between a key being held and a
 * key going down, which the snapshot keeps as states and transitions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_context.h"
#include "ga/ga_events.h"
#include "hot_keys.h"
#include "input/input_transitions.h"
#include "input/scan_codes.h"
#include "player/step/player_hot_keys.h"
#include "player/step/statistics_overlay.h"
#include "step_fakes.h"

namespace {

using GAEvent = std::pair<int32_t, int32_t>;
using Notices = std::vector<std::pair<std::string, NotifyIconType>>;

// The hot keys over recording fakes; step returns the snapshot as the devices after them see it.
struct HotKeysRig {
    // The snapshot is taken by value and changed through the pointer in the context. The caller's
    // own copy stays as it was and can be used again, while the returned one shows what was
    // removed.
    kr_input_state step(kr_input_state state)
    {
        hot_keys.step(StepContext{fake.context(), nullptr, 0.01, &render, &state});
        return state;
    }

    FakeContext fake;
    FakeStepHost host;
    // The overlay is built on the host, and the hot keys on both, so these members must stay
    // declared in this order.
    StatisticsOverlay overlay{host};
    PlayerHotKeys hot_keys{host, overlay};
    bool render = false;
};

class HotKeysTest : public ::testing::Test, protected HotKeysRig {
protected:
    // Presses the two shoulder buttons, 4 and 5, and then the given button within one snapshot. It
    // uses pad 1, so tests built on it also show that chords are not tied to pad 0.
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

    // The original snapshot still holds the full press, because the first step worked on a copy.
    // It counts as a second press and hides the overlay.
    step(state);
    EXPECT_FALSE(overlay.isShown());

    // F1 alone is the game's.
    kr_input_state f1{};
    kr_input_key_press(&f1, scan_code::kF1, 0);
    EXPECT_EQ(step(f1).key_states[scan_code::kF1], 1);
}

// A key, or a button of pad 0.
struct Control {
    bool pad;
    uint32_t code;
};

// What happened between two steps, in order: keys and pad 0's buttons, each pressed (+) or
// released (-), over what was held before.
struct Change {
    Control control;
    bool press;
};

// Returning a reference lets the caller mark a control as held without going through the press
// functions, which would record a transition as well.
uint8_t& stateOf(kr_input_state& state, Control control)
{
    return control.pad ? state.gamepads[0].button_states[control.code] : state.key_states[control.code];
}

// What was held before is written as state only, and the changes then go through the press and
// release functions in order. With Ctrl held and F1 pressed and released, Ctrl ends down without a
// transition, while F1 ends up but with its transitions recorded.
kr_input_state snapshotOf(std::initializer_list<Change> held, std::initializer_list<Change> changes)
{
    kr_input_state state{};
    for (const Change& change : held)
        stateOf(state, change.control) = 1;
    for (const Change& change : changes) {
        const Control control = change.control;
        if (control.pad)
            (change.press ? kr_input_gamepad_press : kr_input_gamepad_release)(&state, 0, control.code);
        else
            (change.press ? kr_input_key_press : kr_input_key_release)(&state, control.code, 0);
    }
    return state;
}

// A chord tapped faster than one step acts once, as a slow one does, whether it is the shell's
// (read on the player thread before the step) or the Player's, and the keys that completed it
// reach neither the GUI nor the game; other keys pass untouched.
TEST_F(HotKeysTest, ChordsTappedWithinOneSnapshotActOnce)
{
    const Control ctrl{false, scan_code::kLeftControl}, f1{false, scan_code::kF1}, f2{false, scan_code::kF2};
    const Control alt{false, scan_code::kLeftAlt}, enter{false, scan_code::kEnter};
    const Control right_alt{false, scan_code::kRightAlt}, keypad_enter{false, scan_code::kKeypadEnter};
    const Control a{true, 4}, b{true, 5}, nine{true, 9};
    const auto down = [](Control control) { return Change{control, true}; };
    const auto up = [](Control control) { return Change{control, false}; };
    using Shell = std::vector<HotKey>;
    // The rows vary when the modifier went down and whether the last key was pressed or only
    // released. A row with an empty taken list expects everything to pass through. In the row with
    // Ctrl, Alt and Enter the shell reports Ctrl + Alt alone, so Enter is not listed as taken and
    // its transitions must arrive unchanged.
    const struct {
        const char* name;
        kr_input_state snapshot;
        Shell shell;
        bool overlay_shown;
        bool mouse_open;
        std::vector<Control> taken;  // what neither the GUI nor the game may see
    } cases[] = {
        {"Ctrl + F1 tapped whole", snapshotOf({}, {down(ctrl), down(f1), up(f1), up(ctrl)}), {}, true, false,
         {ctrl, f1}},
        {"F1 tapped with Ctrl held", snapshotOf({down(ctrl)}, {down(f1), up(f1)}), {}, true, false, {ctrl, f1}},
        {"F1 tapped twice with Ctrl held", snapshotOf({down(ctrl)}, {down(f1), up(f1), down(f1), up(f1)}), {}, true,
         false, {ctrl, f1}},
        {"F1 released with Ctrl held", snapshotOf({down(ctrl), down(f1)}, {up(f1)}), {}, false, false, {}},
        {"F1 tapped without Ctrl", snapshotOf({}, {down(f1), up(f1)}), {}, false, false, {}},
        {"button 9 tapped with the shoulders held", snapshotOf({down(a), down(b)}, {down(nine), up(nine)}), {}, false,
         true, {a, b, nine}},
        {"the pad chord tapped whole",
         snapshotOf({}, {down(a), down(b), down(nine), up(nine), up(b), up(a)}),
         {},
         false,
         true,
         {a, b, nine}},
        {"button 9 released with the shoulders held", snapshotOf({down(a), down(b), down(nine)}, {up(nine)}), {}, false,
         false, {}},
        {"Alt + Enter tapped whole", snapshotOf({}, {down(alt), down(enter), up(enter), up(alt)}),
         {HotKey::alt_enter}, false, false, {alt, enter}},
        {"right Alt + keypad Enter tapped whole",
         snapshotOf({}, {down(right_alt), down(keypad_enter), up(keypad_enter), up(right_alt)}),
         {HotKey::alt_enter}, false, false, {right_alt, keypad_enter}},
        {"Enter tapped with Alt held", snapshotOf({down(alt)}, {down(enter), up(enter)}), {HotKey::alt_enter}, false,
         false, {alt, enter}},
        {"Enter released with Alt held", snapshotOf({down(alt), down(enter)}, {up(enter)}), {}, false, false, {}},
        {"Enter tapped without Alt", snapshotOf({}, {down(enter), up(enter)}), {}, false, false, {}},
        {"Ctrl + Alt tapped whole", snapshotOf({}, {down(ctrl), down(alt), up(alt), up(ctrl)}), {HotKey::ctrl_alt},
         false, false, {ctrl, alt}},
        {"Ctrl + Alt + Enter tapped whole is Ctrl + Alt only",
         snapshotOf({}, {down(ctrl), down(alt), down(enter), up(enter), up(alt), up(ctrl)}),
         {HotKey::ctrl_alt}, false, false, {ctrl, alt}},
        {"Ctrl + F2 tapped whole", snapshotOf({}, {down(ctrl), down(f2), up(f2), up(ctrl)}), {HotKey::ctrl_f2},
         false, false, {ctrl, f2}},
        {"F2 tapped with Ctrl held", snapshotOf({down(ctrl)}, {down(f2), up(f2)}), {HotKey::ctrl_f2}, false, false,
         {ctrl, f2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own rig, because a shown overlay or an open mouse would carry over and
        // turn the next row's toggle around.
        HotKeysRig rig;
        kr_input_state state = c.snapshot;
        // The shell goes first and clears its chord from this same snapshot, so the Player's hot
        // keys are given only what is left.
        EXPECT_EQ(TakeHotKeys(state), c.shell);
        const kr_input_state after = rig.step(state);
        EXPECT_EQ(rig.overlay.isShown(), c.overlay_shown);
        EXPECT_EQ(rig.host.frame.mouse.isDeviceActive(), c.mouse_open);
        // The GUI comes last and leaves the snapshot as it found it for the input service.
        for (const Control control : c.taken) {
            EXPECT_FALSE(control.pad ? kr_input::button_went_down(after.gamepads[0], control.code)
                                     : kr_input::key_went_down(after, control.code))
                << "the GUI and the game saw " << control.code << " go down";
        }
        // Key 0 is no key: opening and closing the on-screen devices mark it.
        for (uint32_t key = 1; key < KR_INPUT_KEY_COUNT; ++key) {
            // Each key outside the taken list is compared with the original snapshot, so clearing
            // more than the chord fails here too. A pad button with the same number as a key is
            // not mistaken for it.
            const bool taken = std::any_of(c.taken.begin(), c.taken.end(),
                                           [&](Control control) { return !control.pad && control.code == key; });
            if (!taken) {
                EXPECT_EQ(after.key_transitions[key], c.snapshot.key_transitions[key]) << "key " << key;
            }
        }
    }
}

TEST_F(HotKeysTest, GamepadChordsOpenTheMouseThenSwitchToTheKeyboard)
{
    kr_input_state after = step(chord(9));
    EXPECT_TRUE(host.frame.mouse.isDeviceActive());
    EXPECT_FALSE(host.frame.keyboard.isDeviceActive());
    EXPECT_EQ(host.events, (std::vector<GAEvent>{{GAEC_VIRTUAL_MOUSE, GAEA_OPEN}}));
    // The host's input is flushed once for this chord. The later switch to the keyboard adds one
    // more, although it closes one device and opens another.
    EXPECT_EQ(host.flushes, 1);
    EXPECT_EQ(host.frame.notices, (Notices{{"mouse hint", NOTIFY_ICON_MOUSE}}));
    EXPECT_EQ(after.gamepads[1].button_states[9], 0);  // the chord is not the game's

    host.events.clear();
    host.frame.notices.clear();
    // Button 8 with the mouse open changes devices in a single step, and the close is reported
    // before the open. The same chord with the keyboard already open only closes it.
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
    // The three buttons are marked as held without transitions, so the release of button 9 is the
    // only change. Were it taken for a press, the open mouse would be closed and a second event
    // reported.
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
    // The step that opened the mouse also reached the GUI, so its record is dropped to make entry
    // 0 belong to the next step.
    host.frame.gui_input.seen.clear();
    step(state);
    ASSERT_EQ(host.frame.gui_input.seen.size(), 1u);
    // Button 0 of the pad has become mouse button 0 by the time the GUI reads the snapshot, and
    // the pad's own transition is gone, so the GUI does not react to both.
    EXPECT_EQ(host.frame.gui_input.seen[0].gamepads[0].button_transitions[0], 0);
    EXPECT_EQ(host.frame.gui_input.seen[0].mouse_button_states[0], 1);
}

TEST_F(HotKeysTest, BeforeTheGuiExistsOnlyTheOverlayChordActs)
{
    host.gui = nullptr;
    // Both chords are in one snapshot, so the missing GUI is the only thing that separates them:
    // the overlay works without it, while opening the on-screen mouse does not happen.
    kr_input_state state = chord(9);
    kr_input_key_press(&state, scan_code::kLeftControl, 0);
    kr_input_key_press(&state, scan_code::kF1, 0);
    step(state);
    EXPECT_TRUE(overlay.isShown());
    EXPECT_FALSE(host.frame.mouse.isDeviceActive());
}

}  // namespace
