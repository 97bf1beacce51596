/*
 * Turns chords in the step's input snapshot into actions and removes them before later readers see
 * them. Gamepad chords come first, then the overlay and subscription keys, and last the on-screen
 * devices, all working on the same snapshot. A device that a chord has just opened therefore takes
 * its turn in the same step. Without a GUI frame only the keyboard chords are handled.
 */
#include "player/step/player_hot_keys.h"

#include "ga/ga_events.h"
#include "input/input_state.h"
#include "input/input_transitions.h"
#include "input/onscreen/virtual_device_keyboard.h"
#include "input/scan_codes.h"
#include "player/step/gui_frame.h"
#include "player/step/statistics_overlay.h"
#include "player/step/step_host.h"

namespace {

// Both arrays are cleared because the state tells that a key is held and the transitions tell of
// changes within the step; either one left behind could still show the key to a later reader.
void clearKey(kr_input_state& state, int key)
{
    state.key_states[key] = 0;
    state.key_transitions[key] = 0;
}

void clearButton(kr_gamepad_state& pad, int button)
{
    pad.button_states[button] = 0;
    pad.button_transitions[button] = 0;
}

}  // namespace

void PlayerHotKeys::step(const StepContext& step)
{
    kr_input_state& state = *step.input_state;
    GuiFrame* gui = host_.guiFrame();
    if (gui)
        gamepadChords(*gui, step.context, state);
    overlayChord(state);
    host_.takeSubscriptionHotkey(state);
    if (!gui)
        return;
    // processInput only says whether a device takes the snapshot; each device's emulate does
    // its reading and writing, and the next device sees what it left.
    VirtualDeviceAbstract* const devices[] = {&gui->virtualMouse(), &gui->virtualKeyboard(), &gui->guiInput()};
    for (VirtualDeviceAbstract* device : devices) {
        device->processInput(state);
        device->emulate(state, step.delta_seconds);
    }
}

void PlayerHotKeys::gamepadChords(GuiFrame& gui, kr_context* context, kr_input_state& state)
{
    for (kr_gamepad_state& pad : state.gamepads) {
        // Read so that a chord tapped whole between two steps still counts.
        if (!kr_input::button_was_down(pad, kChordButtonA) || !kr_input::button_was_down(pad, kChordButtonB))
            continue;
        // Only a press acts: the release of the button, with the shoulders still held, must not
        // close again what its press opened.
        const bool mouse = kr_input::button_went_down(pad, kMouseButton);
        const bool keyboard = kr_input::button_went_down(pad, kKeyboardButton);
        if (!mouse && !keyboard)
            continue;
        // With both buttons pressed in one step the mouse toggle runs first and the keyboard
        // toggle acts on its result: from both closed, the mouse opens, then closes again as the
        // keyboard opens.
        if (mouse)
            toggleMouse(gui, state);
        if (keyboard)
            toggleKeyboard(gui, state);
        host_.requestInputFlush();
        showHints(gui, context);
        // The chord is the client's, not the game's.
        clearButton(pad, kChordButtonA);
        clearButton(pad, kChordButtonB);
        // Takes out only what acted: after a mouse press alone, the keyboard button's entry stays
        // as it was.
        clearButton(pad, mouse ? kMouseButton : kKeyboardButton);
        if (mouse && keyboard)
            clearButton(pad, kKeyboardButton);
    }
}

void PlayerHotKeys::toggleMouse(GuiFrame& gui, kr_input_state& state)
{
    VirtualDeviceAbstract& mouse = gui.virtualMouse();
    VirtualDeviceKeyboard& keyboard = gui.virtualKeyboard();
    if (mouse.isDeviceActive()) {
        host_.sendGAEvent(GAEC_VIRTUAL_MOUSE, GAEA_CLOSE);
        mouse.deactivateDevice();
    } else {
        // Opening the mouse replaces an open keyboard. Its close event is sent here, while
        // isDeviceActive still tells; the device itself is deactivated below.
        if (keyboard.isDeviceActive())
            host_.sendGAEvent(GAEC_VIRTUAL_KEYBOARD, GAEA_CLOSE);
        host_.sendGAEvent(GAEC_VIRTUAL_MOUSE, GAEA_OPEN);
        mouse.activateDevice();
    }
    keyboard.syncOnHide(state);
    if (keyboard.isDeviceActive())
        keyboard.deactivateDevice();
}

void PlayerHotKeys::toggleKeyboard(GuiFrame& gui, kr_input_state& state)
{
    VirtualDeviceAbstract& mouse = gui.virtualMouse();
    VirtualDeviceKeyboard& keyboard = gui.virtualKeyboard();
    // Remembered before the deactivation, because the close event further down depends on it.
    const bool mouse_was_open = mouse.isDeviceActive();
    mouse.deactivateDevice();
    if (keyboard.isDeviceActive()) {
        host_.sendGAEvent(GAEC_VIRTUAL_KEYBOARD, GAEA_CLOSE);
        keyboard.syncOnHide(state);
        keyboard.deactivateDevice();
    } else {
        if (mouse_was_open)
            host_.sendGAEvent(GAEC_VIRTUAL_MOUSE, GAEA_CLOSE);
        host_.sendGAEvent(GAEC_VIRTUAL_KEYBOARD, GAEA_OPEN);
        keyboard.syncOnShow(state);
        keyboard.activateDevice();
    }
}

void PlayerHotKeys::showHints(GuiFrame& gui, kr_context* context)
{
    // Runs after the toggles, so the hint is for the device that ended up open; a chord that
    // closed one shows none.
    if (gui.virtualKeyboard().isDeviceActive())
        gui.notify(context, gui.keyboardHint(), NOTIFY_ICON_KEYBOARD);
    if (gui.virtualMouse().isDeviceActive())
        gui.notify(context, gui.mouseHint(), NOTIFY_ICON_MOUSE);
}

void PlayerHotKeys::overlayChord(kr_input_state& state)
{
    if (!kr_input::key_chord_struck(state, {scan_code::kLeftControl}, {scan_code::kF1}))
        return;
    // Cleared so that the subscription hot key and the on-screen devices, which read the snapshot
    // next, find neither key.
    clearKey(state, scan_code::kLeftControl);
    clearKey(state, scan_code::kF1);
    overlay_.toggle();
}
