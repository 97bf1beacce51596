/*
 * Translates between SDL scancodes and the keyboard's one-byte key codes through two lookup
 * arrays. One list of pairs feeds both directions, so they cannot drift apart; the arrays are
 * filled from it on the first lookup and stay constant afterwards. The device code uses the
 * forward lookup for key events and the reverse one to find a key's name. A key that is not in the
 * list gives 0 in one direction and SDL_SCANCODE_UNKNOWN in the other, and callers must test for
 * these.
 */
#include "dinput8/key_codes.h"

#include <array>
#include <utility>

#include "input/scan_codes.h"

namespace dinput8 {
namespace {

// A new key needs only a row here. Each scancode may occur once, since a later row for the same
// scancode would replace the earlier code. Several scancodes may share a key code, and then the
// order counts: the first row wins the reverse lookup. SDL_SCANCODE_BACKSLASH therefore has to
// stay above SDL_SCANCODE_NONUSHASH, so that the shared code leads back to the backslash key.
constexpr std::pair<SDL_Scancode, uint8_t> kKeyCodes[] = {
    {SDL_SCANCODE_ESCAPE, scan_code::kEscape},
    {SDL_SCANCODE_1, scan_code::k1},
    {SDL_SCANCODE_2, scan_code::k2},
    {SDL_SCANCODE_3, scan_code::k3},
    {SDL_SCANCODE_4, scan_code::k4},
    {SDL_SCANCODE_5, scan_code::k5},
    {SDL_SCANCODE_6, scan_code::k6},
    {SDL_SCANCODE_7, scan_code::k7},
    {SDL_SCANCODE_8, scan_code::k8},
    {SDL_SCANCODE_9, scan_code::k9},
    {SDL_SCANCODE_0, scan_code::k0},
    {SDL_SCANCODE_MINUS, scan_code::kMinus},
    {SDL_SCANCODE_EQUALS, scan_code::kEquals},
    {SDL_SCANCODE_BACKSPACE, scan_code::kBackspace},
    {SDL_SCANCODE_TAB, scan_code::kTab},
    {SDL_SCANCODE_Q, scan_code::kQ},
    {SDL_SCANCODE_W, scan_code::kW},
    {SDL_SCANCODE_E, scan_code::kE},
    {SDL_SCANCODE_R, scan_code::kR},
    {SDL_SCANCODE_T, scan_code::kT},
    {SDL_SCANCODE_Y, scan_code::kY},
    {SDL_SCANCODE_U, scan_code::kU},
    {SDL_SCANCODE_I, scan_code::kI},
    {SDL_SCANCODE_O, scan_code::kO},
    {SDL_SCANCODE_P, scan_code::kP},
    {SDL_SCANCODE_LEFTBRACKET, scan_code::kLeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, scan_code::kRightBracket},
    {SDL_SCANCODE_RETURN, scan_code::kEnter},
    {SDL_SCANCODE_LCTRL, scan_code::kLeftControl},
    {SDL_SCANCODE_A, scan_code::kA},
    {SDL_SCANCODE_S, scan_code::kS},
    {SDL_SCANCODE_D, scan_code::kD},
    {SDL_SCANCODE_F, scan_code::kF},
    {SDL_SCANCODE_G, scan_code::kG},
    {SDL_SCANCODE_H, scan_code::kH},
    {SDL_SCANCODE_J, scan_code::kJ},
    {SDL_SCANCODE_K, scan_code::kK},
    {SDL_SCANCODE_L, scan_code::kL},
    {SDL_SCANCODE_SEMICOLON, scan_code::kSemicolon},
    {SDL_SCANCODE_APOSTROPHE, scan_code::kApostrophe},
    {SDL_SCANCODE_GRAVE, scan_code::kGrave},
    {SDL_SCANCODE_LSHIFT, scan_code::kLeftShift},
    {SDL_SCANCODE_BACKSLASH, scan_code::kBackslash},
    {SDL_SCANCODE_NONUSHASH, scan_code::kBackslash},  // the ISO key beside Enter sits where ANSI has backslash
    {SDL_SCANCODE_Z, scan_code::kZ},
    {SDL_SCANCODE_X, scan_code::kX},
    {SDL_SCANCODE_C, scan_code::kC},
    {SDL_SCANCODE_V, scan_code::kV},
    {SDL_SCANCODE_B, scan_code::kB},
    {SDL_SCANCODE_N, scan_code::kN},
    {SDL_SCANCODE_M, scan_code::kM},
    {SDL_SCANCODE_COMMA, scan_code::kComma},
    {SDL_SCANCODE_PERIOD, scan_code::kPeriod},
    {SDL_SCANCODE_SLASH, scan_code::kSlash},
    {SDL_SCANCODE_RSHIFT, scan_code::kRightShift},
    {SDL_SCANCODE_KP_MULTIPLY, scan_code::kKeypadMultiply},
    {SDL_SCANCODE_LALT, scan_code::kLeftAlt},
    {SDL_SCANCODE_SPACE, scan_code::kSpace},
    {SDL_SCANCODE_CAPSLOCK, scan_code::kCapsLock},
    {SDL_SCANCODE_F1, scan_code::kF1},
    {SDL_SCANCODE_F2, scan_code::kF2},
    {SDL_SCANCODE_F3, scan_code::kF3},
    {SDL_SCANCODE_F4, scan_code::kF4},
    {SDL_SCANCODE_F5, scan_code::kF5},
    {SDL_SCANCODE_F6, scan_code::kF6},
    {SDL_SCANCODE_F7, scan_code::kF7},
    {SDL_SCANCODE_F8, scan_code::kF8},
    {SDL_SCANCODE_F9, scan_code::kF9},
    {SDL_SCANCODE_F10, scan_code::kF10},
    {SDL_SCANCODE_NUMLOCKCLEAR, scan_code::kNumLock},
    {SDL_SCANCODE_SCROLLLOCK, scan_code::kScrollLock},
    {SDL_SCANCODE_KP_7, scan_code::kKeypad7},
    {SDL_SCANCODE_KP_8, scan_code::kKeypad8},
    {SDL_SCANCODE_KP_9, scan_code::kKeypad9},
    {SDL_SCANCODE_KP_MINUS, scan_code::kKeypadMinus},
    {SDL_SCANCODE_KP_4, scan_code::kKeypad4},
    {SDL_SCANCODE_KP_5, scan_code::kKeypad5},
    {SDL_SCANCODE_KP_6, scan_code::kKeypad6},
    {SDL_SCANCODE_KP_PLUS, scan_code::kKeypadPlus},
    {SDL_SCANCODE_KP_1, scan_code::kKeypad1},
    {SDL_SCANCODE_KP_2, scan_code::kKeypad2},
    {SDL_SCANCODE_KP_3, scan_code::kKeypad3},
    {SDL_SCANCODE_KP_0, scan_code::kKeypad0},
    {SDL_SCANCODE_KP_PERIOD, scan_code::kKeypadPeriod},
    {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
    {SDL_SCANCODE_F11, scan_code::kF11},
    {SDL_SCANCODE_F12, scan_code::kF12},
    {SDL_SCANCODE_F13, DIK_F13},
    {SDL_SCANCODE_F14, DIK_F14},
    {SDL_SCANCODE_F15, DIK_F15},
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA},
    {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1},
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT},
    {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN},
    {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS},
    {SDL_SCANCODE_KP_ENTER, scan_code::kKeypadEnter},
    {SDL_SCANCODE_RCTRL, scan_code::kRightControl},
    {SDL_SCANCODE_MUTE, DIK_MUTE},
    {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN},
    {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP},
    {SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA},
    {SDL_SCANCODE_KP_DIVIDE, scan_code::kKeypadDivide},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
    {SDL_SCANCODE_RALT, scan_code::kRightAlt},
    {SDL_SCANCODE_PAUSE, DIK_PAUSE},
    {SDL_SCANCODE_HOME, scan_code::kHome},
    {SDL_SCANCODE_UP, scan_code::kUp},
    {SDL_SCANCODE_PAGEUP, scan_code::kPageUp},
    {SDL_SCANCODE_LEFT, scan_code::kLeft},
    {SDL_SCANCODE_RIGHT, scan_code::kRight},
    {SDL_SCANCODE_END, scan_code::kEnd},
    {SDL_SCANCODE_DOWN, scan_code::kDown},
    {SDL_SCANCODE_PAGEDOWN, scan_code::kPageDown},
    {SDL_SCANCODE_INSERT, scan_code::kInsert},
    {SDL_SCANCODE_DELETE, scan_code::kDelete},
    {SDL_SCANCODE_LGUI, scan_code::kLeftWindows},
    {SDL_SCANCODE_RGUI, scan_code::kRightWindows},
    {SDL_SCANCODE_APPLICATION, scan_code::kApplications},
    {SDL_SCANCODE_POWER, DIK_POWER},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP},
};

// Both directions as flat arrays, which makes a lookup a single index instead of a search through
// the list. For F13 the constructor stores 0x64 at by_scancode[SDL_SCANCODE_F13] and
// SDL_SCANCODE_F13 at by_key_code[0x64].
struct KeyTables {
    // Zero-filled, so a scancode without a row reads as 0, the answer for a key with no code. No
    // row may use 0 as a real key code for this reason.
    std::array<uint8_t, SDL_NUM_SCANCODES> by_scancode{};
    // Has 256 entries, one for every value a uint8_t can take.
    std::array<SDL_Scancode, 256> by_key_code{};
    KeyTables()
    {
        // Must come before the loop, which takes SDL_SCANCODE_UNKNOWN to mean that the slot is
        // still free.
        by_key_code.fill(SDL_SCANCODE_UNKNOWN);
        for (const auto& [scancode, key_code] : kKeyCodes) {
            by_scancode[scancode] = key_code;
            // Keeps the first scancode listed for a code; without this test the last one would win
            // and the reverse lookup of a shared code would change.
            if (by_key_code[key_code] == SDL_SCANCODE_UNKNOWN)
                by_key_code[key_code] = scancode;
        }
    }
};

// Built on the first call. The language makes the initialisation of a local static run once even
// when several threads arrive together, which matters because events and key name queries may come
// from different threads.
const KeyTables& tables()
{
    static const KeyTables instance;
    return instance;
}

}  // namespace

uint8_t KeyCodeFromSdl(SDL_Scancode scancode)
{
    // The scancode comes out of an event and is used as an array index, so values outside the
    // array are answered like unmapped keys.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return tables().by_scancode[scancode];
}

// Needs no range check, because the argument's type cannot exceed the array.
SDL_Scancode SdlFromKeyCode(uint8_t key_code) { return tables().by_key_code[key_code]; }

}  // namespace dinput8
