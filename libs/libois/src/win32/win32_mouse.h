#pragma once
// The system mouse through DirectInput: relative motion, the wheel and eight buttons, 128
// buffered entries between two captures. While the mouse's window (or its parent) is in the
// foreground, every movement is followed by a move of the cursor back to the centre of the
// client area, and the distance the cursor had gone from the centre is reported in the axes'
// centreOffset: the game gets both the raw movement and the cursor's.
//
// Threads: as InputManager; the cursor moves on the capturing thread.

#include <memory>

#include "dinput8/dinput8.h"
#include "ois_mouse.h"

namespace OIS {

class Win32InputManager;

class Win32Mouse final : public Mouse {
public:
    static constexpr dinput8::DWORD MOUSE_DX_BUFFERSIZE = 128;

    Win32Mouse(Win32InputManager* creator, dinput8::IDirectInput8* directInput, bool buffered,
               dinput8::DWORD coopSettings);
    ~Win32Mouse() override;

    void setBuffered(bool buffered) override { mBuffered = buffered; }
    void capture() override;
    void _initialize() override;

private:
    bool _doMouseClick(int button, const dinput8::DIDEVICEOBJECTDATA& entry);
    void _recentreCursor();

    Win32InputManager* const mManager;
    dinput8::IDirectInput8* const mDirectInput;  // the manager's
    std::unique_ptr<dinput8::IDirectInputDevice8> mMouse;
    const dinput8::DWORD coopSetting;
    dinput8::HWND mHwnd = 0;
};

}  // namespace OIS
