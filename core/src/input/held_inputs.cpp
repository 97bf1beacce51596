/*
 * Remembers, for each control that is held down or away from zero, the event that would undo it.
 * track updates the record as events pass, and releaseAll hands the stored undo events to a
 * callback and forgets them. Joystick buttons, axes and hats share one list, where the event type
 * keeps them apart.
 */
#include "input/held_inputs.h"

#include <algorithm>

namespace protocol = jx::network::protocol;

namespace {
// Enough for every key, button and axis of the devices the record knows; beyond it the lists
// grow.
constexpr size_t kReserved = 64;

// Two events concern the same control when type, device and index agree; the value is left out on
// purpose, since an axis differs there. The lambda holds event by reference and may be used only
// while that event exists.
auto same_control(const InputEvent& event)
{
    return [&event](const InputEvent& held) {
        return held.type == event.type && held.device == event.device && held.index == event.index;
    };
}
}  // namespace

HeldInputs::HeldInputs()
{
    keys_.reserve(kReserved);
    mouse_buttons_.reserve(kReserved);
    joystick_.reserve(kReserved);
}

void HeldInputs::track(const InputEvent& event)
{
    switch (event.type) {
    case protocol::CS_KEYBOARD_PRESS:
        pressed(keys_, event, protocol::CS_KEYBOARD_RELEASE);
        break;
    case protocol::CS_KEYBOARD_RELEASE:
        released(keys_, event);
        break;
    case protocol::CS_MOUSE_PRESS:
        pressed(mouse_buttons_, event, protocol::CS_MOUSE_RELEASE);
        break;
    case protocol::CS_MOUSE_RELEASE:
        released(mouse_buttons_, event);
        break;
    case protocol::CS_JOYSTICK_PRESS:
        pressed(joystick_, event, protocol::CS_JOYSTICK_RELEASE);
        break;
    case protocol::CS_JOYSTICK_RELEASE:
        released(joystick_, event);
        break;
    case protocol::CS_JOYSTICK_AXIS_MOVE:
    case protocol::CS_JOYSTICK_POV:
        valueChanged(event);
        break;
    default:
        break;  // mouse motion and layouts hold nothing
    }
}

void HeldInputs::pressed(std::vector<InputEvent>& held, const InputEvent& event, uint32_t undo_type)
{
    // The copy keeps device and index and changes only the type, so a key press is stored as the
    // release of that same key.
    InputEvent undo = event;
    undo.type = undo_type;
    held.push_back(undo);
}

void HeldInputs::released(std::vector<InputEvent>& held, const InputEvent& event)
{
    // The held entry is the undo event, which has the release's own type.
    const auto it = std::find_if(held.begin(), held.end(), same_control(event));
    // A release whose press was not recorded finds no entry and changes nothing.
    if (it != held.end())
        held.erase(it);
}

void HeldInputs::valueChanged(const InputEvent& event)
{
    const auto it = std::find_if(joystick_.begin(), joystick_.end(), same_control(event));
    if (event.value == 0) {
        if (it != joystick_.end())
            joystick_.erase(it);
        return;
    }
    // One entry per axis or hat is enough, because the undo is the value 0 wherever it stands. The
    // values 0, 500, 700, 0 do nothing, add an entry, leave it alone and remove it.
    if (it == joystick_.end()) {
        InputEvent rest = event;
        rest.value = 0;
        joystick_.push_back(rest);
    }
}

void HeldInputs::releaseAll(const std::function<void(InputEvent&)>& release)
{
    for (auto* list : {&keys_, &mouse_buttons_, &joystick_}) {
        // The callback gets the stored event itself and may modify it, as the list is cleared
        // right after. It must not call track on this object, because adding or erasing entries
        // would invalidate the running loop.
        for (InputEvent& undo : *list)
            release(undo);
        list->clear();
    }
}
