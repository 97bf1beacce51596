#pragma once
// What an open on-screen device does with a gamepad once it has read it: the changes are its,
// so the game (and the next device) sees none of them. Held states and values stay.

#include <algorithm>
#include <iterator>

#include "input/input_state.h"

inline void consumeGamepadChanges(kr_gamepad_state& pad)
{
    std::fill(std::begin(pad.axis_deltas), std::end(pad.axis_deltas), 0);
    pad.pov_changes = 0;
    std::fill(std::begin(pad.button_transitions), std::end(pad.button_transitions), uint8_t{0});
}
