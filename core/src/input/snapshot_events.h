#pragma once
// What one player step's input snapshot means as input events, added to a transmitter's open
// batch: mouse motion, mouse buttons, keys, then each present gamepad's buttons, axes and hat.
// A control whose transition counter is n yields n alternating events ending in its current
// state, so no press or release between two steps is lost.
//
// Threading: the player thread.

#include <cstdint>

#include "input/input_devices.h"
#include "input/input_state.h"
#include "input/input_transmitter.h"

// time: one microsecond reading for every event of the step.
void add_snapshot_events(const kr_input_state& state, const kr_input_devices& devices, uint64_t time,
                         InputBaseTransmitter& transmitter);
