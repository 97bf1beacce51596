#pragma once
// What the game server believes is held down: for every key, mouse button and gamepad button
// pressed and every axis or hat away from rest, the event that would undo it. A forced flush
// sends these, so that nothing stays pressed in the game when the client loses focus or the
// link closes.
//
// Threading: the transmitter's thread (the player thread).

#include <functional>
#include <vector>

#include "input/input_event.h"

class HeldInputs {
public:
    HeldInputs();

    // Keeps the bookkeeping up to date with an event the transmitter accepted.
    void track(const InputEvent& event);
    // Hands every undo event to release, keys first, then mouse buttons, then gamepad
    // entries, and forgets them all.
    void releaseAll(const std::function<void(InputEvent&)>& release);
    bool empty() const { return keys_.empty() && mouse_buttons_.empty() && joystick_.empty(); }

private:
    static void pressed(std::vector<InputEvent>& held, const InputEvent& event, uint32_t undo_type);
    static void released(std::vector<InputEvent>& held, const InputEvent& event);
    void valueChanged(const InputEvent& event);

    std::vector<InputEvent> keys_;
    std::vector<InputEvent> mouse_buttons_;
    std::vector<InputEvent> joystick_;
};
