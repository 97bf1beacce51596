/*
 * Turns DirectInput's buffered mouse entries into the shared mState and listener events. The
 * constructor only marks the mouse as used; _initialize() creates and acquires the device, so it
 * has to run before the first capture(). Each capture drains the buffer in order: button entries
 * go to _doMouseClick at once, while motion is summed and reported as one mouseMoved after the
 * loop.
 */
#include "win32/win32_mouse.h"

#include <algorithm>

#include "dinput8/system_input.h"
#include "ois_exception.h"
#include "win32/win32_device_setup.h"
#include "win32/win32_input_manager.h"

using namespace dinput8;

namespace OIS {

Win32Mouse::Win32Mouse(Win32InputManager* creator, IDirectInput8* directInput, bool buffered, DWORD coopSettings)
    : Mouse(creator->inputSystemName(), buffered, 0, creator),
      mManager(creator),
      mDirectInput(directInput),
      coopSetting(coopSettings)
{
    mManager->_setMouseUsed(true);
}

Win32Mouse::~Win32Mouse()
{
    // The device exists only once _initialize() has run, so a mouse destroyed earlier has nothing
    // to unacquire.
    if (mMouse) {
        mMouse->Unacquire();
        mMouse.reset();
    }
    mManager->_setMouseUsed(false);
}

void Win32Mouse::_initialize()
{
    mState.X.clear();
    mState.Y.clear();
    mState.Z.clear();
    mState.buttons = 0;
    mHwnd = mManager->getWindowHandle();
    mMouse = _createBoundDevice(*mDirectInput, {GUID_SysMouse, c_dfDIMouse2, mHwnd, coopSetting, MOUSE_DX_BUFFERSIZE,
                                                "Win32Mouse::Win32Mouse >> Failed to create device",
                                                "Win32Mouse::Win32Mouse >> Failed to set format",
                                                "Win32Mouse::Win32Mouse >> Failed to set property"});
    _acquireOrRaise(*mMouse, "Win32Mouse::Win32Mouse >> Failed to aquire mouse!");
}

void Win32Mouse::capture()
{
    // These values describe one capture only, while abs and buttons carry over. _recentreCursor
    // adds to centreOffset, so an old offset left here would be counted again.
    mState.X.rel = mState.Y.rel = mState.Z.rel = 0;
    mState.X.centreOffset = mState.Y.centreOffset = mState.Z.centreOffset = 0;

    DIDEVICEOBJECTDATA entries[MOUSE_DX_BUFFERSIZE];
    DWORD count = MOUSE_DX_BUFFERSIZE;
    if (mMouse->GetDeviceData(entries, &count) != DI_OK) {
        HRESULT acquired = mMouse->Acquire();
        while (acquired == DIERR_INPUTLOST)
            acquired = mMouse->Acquire();
        // The count goes in as the capacity and comes out as the entries read, so it is refilled
        // before the second attempt.
        count = MOUSE_DX_BUFFERSIZE;
        if (FAILED(mMouse->GetDeviceData(entries, &count)))
            return;
    }

    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    bool moved = false;
    for (DWORD index = 0; index < count; ++index) {
        const DIDEVICEOBJECTDATA& entry = entries[index];
        // Motion is signed but travels in an unsigned field: 0xFFFFFFFF becomes -1, one step left
        // or up.
        const int32_t value = static_cast<int32_t>(entry.dwData);
        switch (entry.dwOfs) {
        case DIMOFS_X:
            mState.X.rel += value;
            moved = true;
            break;
        case DIMOFS_Y:
            mState.Y.rel += value;
            moved = true;
            break;
        case DIMOFS_Z:
            mState.Z.rel += value;
            moved = true;
            break;
        default:
            if (entry.dwOfs >= DIMOFS_BUTTON0 && entry.dwOfs < DIMOFS_BUTTON0 + DIMOUSE_BUTTON_COUNT) {
                int button = static_cast<int>(entry.dwOfs - DIMOFS_BUTTON0);
                // The system reports the physical buttons; a left-handed user's primary is the right.
                if (swapped && button < 2)
                    button = 1 - button;
                // A listener that returns false ends the capture here: later entries are not
                // handled and no mouseMoved follows.
                if (!_doMouseClick(button, entry))
                    return;
            }
            break;
        }
    }

    if (!moved)
        return;
    // A shared mouse takes its position from the real cursor, which must be read before
    // _recentreCursor moves it. An exclusive one sums the relative motion instead.
    if (coopSetting & DISCL_NONEXCLUSIVE) {
        POINT cursor;
        if (GetCursorPos(&cursor) && ScreenToClient(mHwnd, &cursor)) {
            mState.X.abs = cursor.x;
            mState.Y.abs = cursor.y;
        }
    } else {
        mState.X.abs += mState.X.rel;
        mState.Y.abs += mState.Y.rel;
    }
    mState.Z.abs += mState.Z.rel;
    _recentreCursor();
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. The
    // bound is inclusive: with width 800, abs may be 800.
    mState.X.abs = std::clamp(mState.X.abs, 0, std::max(mState.width, 0));
    mState.Y.abs = std::clamp(mState.Y.abs, 0, std::max(mState.height, 0));
    if (mBuffered && mListener)
        mListener->mouseMoved(MouseEvent(this, mState));
}

void Win32Mouse::_recentreCursor()
{
    // With another application in front, the cursor is left alone and centreOffset stays 0.
    const HWND foreground = GetForegroundWindow();
    if (foreground == 0 || (foreground != mHwnd && foreground != GetParent(mHwnd)))
        return;
    POINT cursor;
    RECT client;
    if (!GetCursorPos(&cursor) || !ScreenToClient(mHwnd, &cursor) || !GetClientRect(mHwnd, &client))
        return;
    // For an 800 by 600 client area the centre is (400, 300); a cursor at (410, 295) adds +10 and
    // -5 to the offsets.
    POINT centre{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
    mState.X.centreOffset += cursor.x - centre.x;
    mState.Y.centreOffset += cursor.y - centre.y;
    if (ClientToScreen(mHwnd, &centre))
        SetCursorPos(centre.x, centre.y);
}

bool Win32Mouse::_doMouseClick(int button, const DIDEVICEOBJECTDATA& entry)
{
    const MouseButtonID id = static_cast<MouseButtonID>(button);
    // Bit 0x80 set means pressed, clear means released. The button mask is updated before the
    // event is built, so the listener sees the new state.
    if (entry.dwData & 0x80) {
        mState.buttons |= 1 << button;
        if (mBuffered && mListener)
            return mListener->mousePressed(MouseEvent(this, mState), id);
    } else {
        mState.buttons &= ~(1 << button);
        if (mBuffered && mListener)
            return mListener->mouseReleased(MouseEvent(this, mState), id);
    }
    return true;
}

}  // namespace OIS
