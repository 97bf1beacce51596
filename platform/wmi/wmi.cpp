/*
 * Rebuilds the device-id list from SDL's current joysticks on each call; nothing is cached.
 */
#include "wmi/wmi.h"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_joystick.h>

#include <cstdio>

namespace wmi {

std::vector<PnpEntity> QueryPnpEntities()
{
    std::vector<PnpEntity> entities;
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        char id[64];
        // USB ids 0x45e and 0x28e of a game controller at index 1 give
        // HID\VID_045E&PID_028E&IG_00\1.
        std::snprintf(id, sizeof id, "HID\\VID_%04X&PID_%04X%s\\%d", SDL_JoystickGetDeviceVendor(index),
                      SDL_JoystickGetDeviceProduct(index), SDL_IsGameController(index) ? "&IG_00" : "", index);
        entities.push_back({id});
    }
    return entities;
}

}  // namespace wmi
