#pragma once
// The system keyboard reports PC set-1 scan codes, DirectInput's key codes: the code of a key
// sent with the E0 prefix has 0x80 added (keypad Enter is 0x9C). KeyCodeFromSdl maps SDL's
// USB-based scancodes onto them. The client's names of the codes are in input/scan_codes.h;
// the keys it has no name for (keys it never handles itself) are named here.

#include <SDL2/SDL_scancode.h>

#include <cstdint>

namespace dinput8 {

constexpr uint8_t DIK_OEM_102 = 0x56,
                  DIK_F13 = 0x64,
                  DIK_F14 = 0x65,
                  DIK_F15 = 0x66,
                  DIK_KANA = 0x70,
                  DIK_ABNT_C1 = 0x73,
                  DIK_CONVERT = 0x79,
                  DIK_NOCONVERT = 0x7B,
                  DIK_YEN = 0x7D,
                  DIK_NUMPADEQUALS = 0x8D,
                  DIK_MUTE = 0xA0,
                  DIK_VOLUMEDOWN = 0xAE,
                  DIK_VOLUMEUP = 0xB0,
                  DIK_NUMPADCOMMA = 0xB3,
                  DIK_SYSRQ = 0xB7,
                  DIK_PAUSE = 0xC5,
                  DIK_POWER = 0xDE,
                  DIK_SLEEP = 0xDF;

// The key code of an SDL scancode; 0 for a key the PC keyboard has no code for.
uint8_t KeyCodeFromSdl(SDL_Scancode scancode);
// The SDL scancode of a key code; SDL_SCANCODE_UNKNOWN when none maps to it.
SDL_Scancode SdlFromKeyCode(uint8_t key_code);

}  // namespace dinput8
