#pragma once
// The device list the input link announces during its initialisation (CS_DEVICE_LIST): the
// mouse and the keyboard always, then each present gamepad with its hat, its thirteen buttons
// and the axes it has.

#include "input/input_devices.h"
#include "network.client-server.pb.h"

jx::network::protocol::cs::Devices build_device_list(const kr_input_devices& devices);
