#pragma once
// A game controller: a DirectInput joystick read from its buffered entries, or an XInput pad
// (found by CheckXInputDevices) read whole at every capture. Pads with the standard layout of 14
// buttons, 6 axes and 1 POV have their buttons and axis types renumbered so that every pad
// reaches the client with the same numbering; XInput pads are numbered by their own table and
// report axes, then the hat, then buttons.
//
// Threads: as InputManager.

#include <memory>

#include "dinput8/dinput8.h"
#include "ois_joystick.h"
#include "win32/win32_input_manager.h"

namespace OIS {

class Win32ForceFeedback;

class Win32JoyStick final : public JoyStick {
public:
    static constexpr dinput8::DWORD JOYSTICK_DX_BUFFERSIZE = 129;

    Win32JoyStick(Win32InputManager* creator, dinput8::IDirectInput8* directInput, bool buffered,
                  dinput8::DWORD coopSettings, const JoyStickInfo& info);
    ~Win32JoyStick() override;

    void setBuffered(bool buffered) override { mBuffered = buffered; }
    void capture() override;
    Interface* queryInterface(Interface::IType type) override;
    void _initialize() override;

    // Marks the entries of the free list that are XInput pads, each with the XInput slot of its
    // pad: the pad's place among the pads of the system's device list.
    static void CheckXInputDevices(JoyStickInfoList& joysticks);

    bool isStandardLayout() const;

private:
    void _enumerate();
    void remapAxisTypes();
    bool _doButtonClick(int button, bool pushed);
    bool _changePOV(int pov, const dinput8::DIDEVICEOBJECTDATA& entry);
    void _captureDirectInput();
    void _readXInput();
    static dinput8::BOOL _DIEnumEffectsCallback(const dinput8::DIEFFECTINFO* effect, void* context);
    static dinput8::BOOL _DIEnumDeviceObjectsCallback(const dinput8::DIDEVICEOBJECTINSTANCE* object, void* context);

    Win32InputManager* const mManager;
    dinput8::IDirectInput8* const mDirectInput;  // the manager's
    std::unique_ptr<dinput8::IDirectInputDevice8> mJoyStick;  // null for an XInput pad
    dinput8::DIDEVCAPS mDIJoyCaps;
    const dinput8::DWORD coopSetting;
    const JoyStickInfo mJoyInfo;
    // Uses mJoyStick and mDIJoyCaps: declared after them, so destroyed before.
    std::unique_ptr<Win32ForceFeedback> mFfDevice;
};

}  // namespace OIS
