#pragma once
// The one reading of a snapshot's key and button records as presses and releases. A control's
// transition count says how often it changed since the previous snapshot and its state where
// it ended, so n transitions were n alternating events ending in the current state. A press
// and its release between two steps (state up, two transitions) is thus a press: a tap or a
// click shorter than one step (tools, remote desktops, on-screen keyboards, fast fingers) is
// never read as a bare release.
//
// Pure functions of the record; any thread.

#include <cstdint>
#include <initializer_list>

#include "input/input_state.h"

namespace kr_input {

// Calls each(true) for every press and each(false) for every release, in the order they
// happened: event i of n (1-based) is a press when the control is down now and n - i is even,
// or up now and n - i is odd.
template <typename Each>
void replay_transitions(uint8_t transitions, bool down_now, Each each)
{
    for (uint32_t i = 1; i <= transitions; ++i) {
        const bool even = (transitions - i) % 2 == 0;
        each(down_now == even);
    }
}

// At least one press in the snapshot: two changes always hold one, a single change only when
// it ended down.
constexpr bool went_down(uint8_t transitions, bool down_now)
{
    return transitions >= 2 || (transitions == 1 && down_now);
}

// Down at some moment of the snapshot: held from before, or changed (any change is a press or
// ends a hold). What a modifier of a chord must be, so that a whole chord tapped between two
// steps still counts.
constexpr bool was_down(uint8_t transitions, bool down_now) { return down_now || transitions != 0; }

inline bool key_went_down(const kr_input_state& state, uint32_t key)
{
    return key < KR_INPUT_KEY_COUNT && went_down(state.key_transitions[key], state.key_states[key] != 0);
}

inline bool key_was_down(const kr_input_state& state, uint32_t key)
{
    return key < KR_INPUT_KEY_COUNT && was_down(state.key_transitions[key], state.key_states[key] != 0);
}

// A control of a key chord: any one of a few keys (left or right Ctrl).
using KeyGroup = std::initializer_list<uint32_t>;

inline bool any_key_went_down(const kr_input_state& state, KeyGroup keys)
{
    for (const uint32_t key : keys)
        if (key_went_down(state, key))
            return true;
    return false;
}

inline bool any_key_was_down(const kr_input_state& state, KeyGroup keys)
{
    for (const uint32_t key : keys)
        if (key_was_down(state, key))
            return true;
    return false;
}

// The one reading of every key chord, the Player's and the shell's: the trigger went down in
// this snapshot while the modifier was down at some moment of it. A chord tapped whole between
// two steps (a tool, a macro key, a remote desktop) thus counts once, as a slow one does, and
// the trigger's release with the modifier still held does nothing.
inline bool key_chord_struck(const kr_input_state& state, KeyGroup modifier, KeyGroup trigger)
{
    return any_key_was_down(state, modifier) && any_key_went_down(state, trigger);
}

inline bool button_went_down(const kr_gamepad_state& pad, uint32_t button)
{
    return button < KR_INPUT_GAMEPAD_BUTTON_COUNT &&
           went_down(pad.button_transitions[button], pad.button_states[button] != 0);
}

inline bool button_was_down(const kr_gamepad_state& pad, uint32_t button)
{
    return button < KR_INPUT_GAMEPAD_BUTTON_COUNT &&
           was_down(pad.button_transitions[button], pad.button_states[button] != 0);
}

}  // namespace kr_input
