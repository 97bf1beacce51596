#pragma once
// The XInput 1.3 subset the input device library calls, over SDL game controllers. The game
// controllers present at the first call fill the user slots in SDL's device order, the order in
// which platform/wmi lists the pads, so the slot numbers the library derives from that list read
// the right pad. A slot then keeps its pad while the pad stays attached, and reads as not
// connected once it is gone; a pad attached later takes the lowest free slot.
//
// Threads: any thread; the slots are locked, and SDL locks its joysticks. The controller's state
// is what SDL's event pumping last read (the shell pumps on its UI thread).

#include <cstdint>

namespace xinput {

using DWORD = uint32_t;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD XUSER_MAX_COUNT = 4;

// wButtons bits.
constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr uint16_t XINPUT_GAMEPAD_START = 0x0010;
constexpr uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr uint16_t XINPUT_GAMEPAD_A = 0x1000;
constexpr uint16_t XINPUT_GAMEPAD_B = 0x2000;
constexpr uint16_t XINPUT_GAMEPAD_X = 0x4000;
constexpr uint16_t XINPUT_GAMEPAD_Y = 0x8000;

// Sticks: -32768..32767 with y growing upwards; triggers 0..255.
struct XINPUT_GAMEPAD {
    uint16_t wButtons = 0;
    uint8_t bLeftTrigger = 0;
    uint8_t bRightTrigger = 0;
    int16_t sThumbLX = 0;
    int16_t sThumbLY = 0;
    int16_t sThumbRX = 0;
    int16_t sThumbRY = 0;
};

struct XINPUT_STATE {
    DWORD dwPacketNumber = 0;
    XINPUT_GAMEPAD Gamepad;
};

// ERROR_SUCCESS with the pad's state, or ERROR_DEVICE_NOT_CONNECTED (state untouched).
DWORD XInputGetState(DWORD user_index, XINPUT_STATE* state);

}  // namespace xinput
