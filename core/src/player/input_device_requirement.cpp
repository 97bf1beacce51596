/*
 * Collapses the attached devices into three flags and looks for one bit of the mask that they
 * satisfy.
 */
#include "player/input_device_requirement.h"

#include "desktop/kr_args.h"
#include "input/input_devices.h"

bool isInputDeviceMissing(uint8_t device_mask, const kr_input_devices& devices)
{
    if (device_mask == 0)
        return false;
    const bool keyboard = devices.keyboard == 1;
    const bool mouse = devices.mouse == 1;
    bool gamepad = false;
    for (const kr_gamepad_device& pad : devices.gamepads)
        gamepad = gamepad || pad.present == 1;
    // With only a keyboard attached, a mask of 8 (keyboard and mouse together) is missing a
    // device, while 9 passes through its keyboard bit.
    const bool satisfied = (mouse && (device_mask & KR_DEVICE_MOUSE)) ||
                           (keyboard && (device_mask & KR_DEVICE_KEYBOARD)) ||
                           (keyboard && mouse && (device_mask & KR_DEVICE_KEYBOARD_AND_MOUSE)) ||
                           (gamepad && (device_mask & KR_DEVICE_GAMEPAD));
    return !satisfied;
}
