#pragma once
// The record of attached input devices, filled by the platform's input listener and copied
// whole into the player's I/O block when the player thread starts. Every entry is a flag:
// 1 present, anything else absent.

#include <cstdint>

#include "input/input_state.h"

constexpr uint32_t KR_INPUT_MOUSE_DEVICE_BUTTON_COUNT = 8;

struct kr_gamepad_device {
    uint8_t present;
    uint8_t buttons[KR_INPUT_GAMEPAD_BUTTON_COUNT];
    uint8_t axes[KR_INPUT_GAMEPAD_AXIS_COUNT];  // X, Y, Z, Rx, Ry, Rz
    uint8_t pov;
};

struct kr_input_devices {
    uint8_t keyboard;
    uint8_t mouse;
    uint8_t mouse_buttons[KR_INPUT_MOUSE_DEVICE_BUTTON_COUNT];
    uint8_t mouse_wheel;
    kr_gamepad_device gamepads[KR_INPUT_GAMEPAD_COUNT];
};
