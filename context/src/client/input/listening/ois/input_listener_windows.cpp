/*
 * Supplies the Windows side of the listener: the device parameters, the lock keys, the cursor
 * position and the mouse movement. initialize() fills the parameter list before the base class
 * creates the manager from it.
 */
#include "client/input/listening/ois/input_listener_windows.h"

#include <string>

#include "dinput8/system_input.h"
#include "win32/win32_input_manager.h"

namespace {

constexpr int kWheelDelta = 120;  // one notch of the wheel, as the mouse reports it

}  // namespace

void InputListenerWindows::initialize()
{
    OIS::ParamList& parameters = this->parameters();
    parameters.emplace(OIS::kParamWindow, std::to_string(window_));
    for (const char* device : {OIS::kParamKeyboardFlags, OIS::kParamMouseFlags, OIS::kParamJoystickFlags}) {
        // Both flags go under the same key, which works because the parameter list can hold
        // several values per key.
        parameters.emplace(device, OIS::kFlagNonExclusive);
        parameters.emplace(device, OIS::kFlagBackground);
    }
    InputListenerOIS::initialize();
}

void InputListenerWindows::recentreCursor()
{
    dinput8::RECT client;
    if (!dinput8::GetClientRect(window_, &client))
        return;
    // For a client area of 1280 by 720 this is 640, 360, still relative to the window.
    // SetCursorPos takes screen coordinates, hence the conversion next.
    dinput8::POINT centre{client.left / 2 + client.right / 2, client.top / 2 + client.bottom / 2};
    if (dinput8::ClientToScreen(window_, &centre))
        dinput8::SetCursorPos(centre.x, centre.y);
}

uint8_t InputListenerWindows::getLockKeys()
{
    uint8_t locks = 0;
    // The low bit of GetKeyState is the toggle state, not whether the key is held.
    if (dinput8::GetKeyState(dinput8::VK_CAPITAL) & 1)
        locks |= KR_INPUT_LOCK_CAPS;
    if (dinput8::GetKeyState(dinput8::VK_NUMLOCK) & 1)
        locks |= KR_INPUT_LOCK_NUM;
    if (dinput8::GetKeyState(dinput8::VK_SCROLL) & 1)
        locks |= KR_INPUT_LOCK_SCROLL;
    return locks;
}

bool InputListenerWindows::mouseMoved(const OIS::MouseEvent& event)
{
    if (!isCapturing())
        return true;
    const OIS::MouseState& state = event.state;
    if (state.X.rel != 0 || state.Y.rel != 0 || state.X.centreOffset != 0 || state.Y.centreOffset != 0)
        kr_input_mouse_move(&inputState(), state.X.rel, state.Y.rel, state.X.centreOffset, state.Y.centreOffset);
    if (state.Z.rel != 0)
        kr_input_mouse_wheel(&inputState(), state.Z.rel / kWheelDelta, 0);
    return true;
}
