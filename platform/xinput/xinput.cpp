#include "xinput/xinput.h"

#include <SDL2/SDL_gamecontroller.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace xinput {
namespace {

// Which game controller each user slot reads, kept as the system's pad interface keeps it: a
// slot holds its device for as long as that device is attached, so unplugging one pad moves no
// other, and a pad that arrives takes the lowest free slot. The input library numbers its pads
// once, at start; a slot that followed SDL's current device order would hand one pad's presses
// to another's slot after any unplug. Plain joysticks never take a slot, whatever their USB ids.
class PadSlots {
public:
    // The device of a slot; -1 when none is attached there.
    SDL_JoystickID device(DWORD user_index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refresh();
        return user_index < XUSER_MAX_COUNT ? slots_[user_index] : kFree;
    }

private:
    static constexpr SDL_JoystickID kFree = -1;

    // The devices attached now, in SDL's order, which is also the order of the first filling,
    // so the slots agree with the device list the library numbers its pads from.
    void refresh()
    {
        std::vector<SDL_JoystickID> attached;
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
            if (SDL_IsGameController(index))
                attached.push_back(SDL_JoystickGetDeviceInstanceID(index));
        for (SDL_JoystickID& slot : slots_)
            if (std::find(attached.begin(), attached.end(), slot) == attached.end())
                slot = kFree;
        for (const SDL_JoystickID device : attached) {
            if (std::find(slots_.begin(), slots_.end(), device) != slots_.end())
                continue;
            const auto free = std::find(slots_.begin(), slots_.end(), kFree);
            if (free == slots_.end())
                return;  // a fifth pad waits for a slot
            *free = device;
        }
    }

    std::mutex mutex_;
    std::array<SDL_JoystickID, XUSER_MAX_COUNT> slots_ = {kFree, kFree, kFree, kFree};
};

// Opened once and kept: SDL closes it when the subsystem quits. Null when the device is gone.
SDL_GameController* openController(SDL_JoystickID device)
{
    if (SDL_GameController* controller = SDL_GameControllerFromInstanceID(device))
        return controller;
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
        if (SDL_JoystickGetDeviceInstanceID(index) == device)
            return SDL_GameControllerOpen(index);
    return nullptr;
}

// SDL's stick y grows downwards; the bitwise complement turns it upwards without overflowing at
// -32768.
int16_t upwards(int16_t sdl_y) { return static_cast<int16_t>(~sdl_y); }

uint8_t trigger(int16_t sdl_value) { return static_cast<uint8_t>(std::max<int16_t>(sdl_value, 0) >> 7); }

constexpr std::pair<SDL_GameControllerButton, uint16_t> kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
};

}  // namespace

DWORD XInputGetState(DWORD user_index, XINPUT_STATE* state)
{
    static PadSlots slots;
    if (!state)
        return ERROR_DEVICE_NOT_CONNECTED;
    const SDL_JoystickID device = slots.device(user_index);
    SDL_GameController* controller = device < 0 ? nullptr : openController(device);
    if (!controller || !SDL_GameControllerGetAttached(controller))
        return ERROR_DEVICE_NOT_CONNECTED;

    XINPUT_GAMEPAD pad;
    for (const auto& [sdl_button, bit] : kButtons)
        if (SDL_GameControllerGetButton(controller, sdl_button))
            pad.wButtons |= bit;
    pad.bLeftTrigger = trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    pad.bRightTrigger = trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    pad.sThumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    pad.sThumbLY = upwards(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    pad.sThumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    pad.sThumbRY = upwards(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    // Each call is a new packet: the library compares values, not packet numbers.
    state->dwPacketNumber += 1;
    state->Gamepad = pad;
    return ERROR_SUCCESS;
}

}  // namespace xinput
