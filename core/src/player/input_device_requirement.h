#pragma once
// Whether the input devices a launch requires are attached: the launch's device mask (bit 0
// keyboard, bit 1 mouse, bit 2 gamepad, bit 3 keyboard and mouse together) against the
// attached devices. Any one satisfied bit is enough; a mask of 0 requires nothing.

#include <cstdint>

struct kr_input_devices;

bool isInputDeviceMissing(uint8_t device_mask, const kr_input_devices& devices);
