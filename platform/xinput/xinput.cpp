#include "xinput/xinput.h"

#include <SDL2/SDL_gamecontroller.h>

#include <algorithm>
#include <utility>

namespace xinput {
namespace {

// The device index of the user-th game controller; -1 when there are fewer.
int controllerIndex(DWORD user_index)
{
    DWORD seen = 0;
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
        if (SDL_IsGameController(index) && seen++ == user_index)
            return index;
    return -1;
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
    const int index = controllerIndex(user_index);
    if (index < 0 || !state)
        return ERROR_DEVICE_NOT_CONNECTED;
    // Opened once and kept: SDL closes it when the device goes or the subsystem quits.
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    if (!controller)
        controller = SDL_GameControllerOpen(index);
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
