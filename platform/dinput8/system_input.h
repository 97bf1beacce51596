#pragma once
// The window-system calls the input devices make besides DirectInput: cursor, focus, client
// rectangle, mouse-button swap and lock keys. They live beside the devices because they read the
// same state that dinput8::FeedEvent keeps: the foreground window is the SDL window that last
// gained keyboard focus, the cursor is where the last mouse motion put it, and screen
// coordinates are client coordinates plus the window's position.
//
// Threads: any thread; SetCursorPos hands the cursor move to the UI thread (cursor_warp.h).

#include "dinput8/dinput8.h"

namespace dinput8 {

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};

BOOL IsWindow(HWND window);
HWND GetForegroundWindow();
// SDL windows have no parent: always 0.
HWND GetParent(HWND window);
BOOL GetCursorPos(POINT* point);
// Moves the cursor, through the UI thread (cursor_warp.h), while the window under it keeps the
// focus. GetCursorPos answers the new position at once, and the motion event SDL sends for the
// move is not taken for the user's movement.
BOOL SetCursorPos(int x, int y);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL GetClientRect(HWND window, RECT* rect);

constexpr int SM_SWAPBUTTON = 23;
int GetSystemMetrics(int index);
// The left-handed setting: while set, GetSystemMetrics(SM_SWAPBUTTON) answers 1. Answers the
// previous setting.
BOOL SwapMouseButton(BOOL swap);

constexpr int VK_CAPITAL = 0x14;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
// Bit 0: the key's toggle is on; bit 15: the key is down.
int16_t GetKeyState(int virtual_key);

// The character a key code types with the current layout, Shift and Caps Lock, as one UTF-16
// unit; 0 for a key that types none. SDL reports no dead keys through key codes (composed text
// reaches SDL programs as text events), so no key yields a pending accent here.
uint32_t ToUnicode(uint8_t key_code);

}  // namespace dinput8
