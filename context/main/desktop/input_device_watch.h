#pragma once
// Which input devices came or went between two device records: the core is told of each with
// a host command, so a session that waits for a device can go on once it is plugged in.
// Player thread.

#include <cstdint>
#include <string>
#include <vector>

#include "input/input_devices.h"

struct InputDeviceChange {
    int32_t kind;      // KR_CMD_INPUT_EVENT_KEYBOARD, _MOUSE or _GAMEPAD
    int32_t argument;  // keyboard and mouse: 1 connected, 0 disconnected; gamepad: its index
    std::string name;
};

// In the order keyboard, mouse, gamepads 0 to 3.
std::vector<InputDeviceChange> InputDeviceChanges(const kr_input_devices& before, const kr_input_devices& now);
