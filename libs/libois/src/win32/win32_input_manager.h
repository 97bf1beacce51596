#pragma once
// The platform's manager over DirectInput 8 and XInput: it binds to the window named by the
// "WINDOW" parameter, reads the cooperative flags of each device kind, enumerates the game
// devices once and is the factory of the system keyboard, the system mouse and every joystick.
//
// Threads: as InputManager.

#include <memory>
#include <string>
#include <vector>

#include "dinput8/dinput8.h"
#include "ois_factory_creator.h"
#include "ois_input_manager.h"

namespace OIS {

// Parameter keys and the cooperative flag names their values take.
constexpr const char* kParamWindow = "WINDOW";
constexpr const char* kParamKeyboardFlags = "w32_keyboard";
constexpr const char* kParamMouseFlags = "w32_mouse";
constexpr const char* kParamJoystickFlags = "w32_joystick";
constexpr const char* kFlagExclusive = "DISCL_EXCLUSIVE";
constexpr const char* kFlagNonExclusive = "DISCL_NONEXCLUSIVE";
constexpr const char* kFlagForeground = "DISCL_FOREGROUND";
constexpr const char* kFlagBackground = "DISCL_BACKGROUND";
constexpr const char* kFlagNoWinKey = "DISCL_NOWINKEY";

// One enumerated joystick that no device holds.
struct JoyStickInfo {
    int devId = 0;  // the order of discovery, from 0
    dinput8::GUID deviceID;
    dinput8::GUID productGuid;
    std::string vendor;  // the instance name
    bool gamepadType = false;  // the input layer lists it as a gamepad
    bool isXInput = false;
    int xInputDev = 0;  // the XInput user slot, when isXInput
};
using JoyStickInfoList = std::vector<JoyStickInfo>;

class Win32InputManager final : public InputManager, public FactoryCreator {
public:
    Win32InputManager();
    ~Win32InputManager() override;

    DeviceList freeDeviceList() override;
    int totalDevices(Type type) override;
    int freeDevices(Type type) override;
    bool vendorExist(Type type, const std::string& vendor) override;
    Object* createObject(InputManager* creator, Type type, bool buffered, const std::string& vendor) override;
    void destroyObject(Object* object) override;

    dinput8::HWND getWindowHandle() const { return hWnd; }
    dinput8::DWORD keyboardFlags() const { return kbSettings; }
    dinput8::DWORD mouseFlags() const { return mouseSettings; }
    dinput8::DWORD joystickFlags() const { return joySettings; }

    // Called by the devices themselves.
    void _setKeyboardUsed(bool used) { keyboardUsed = used; }
    void _setMouseUsed(bool used) { mouseUsed = used; }
    void _returnJoyStick(const JoyStickInfo& joystick) { unusedJoyStickList.push_back(joystick); }

    // The enumeration callback (context: the manager): files every game device except the one
    // first-person model the client cannot use.
    static dinput8::BOOL _DIEnumDevCallback(const dinput8::DIDEVICEINSTANCE* instance, void* context);

protected:
    void _initialize(ParamList& parameters) override;

private:
    void _parseConfigSettings(ParamList& parameters);
    void _enumerateDevices();

    JoyStickInfoList unusedJoyStickList;
    dinput8::HWND hWnd = 0;
    std::unique_ptr<dinput8::IDirectInput8> mDirectInput;
    dinput8::DWORD kbSettings = 0;
    dinput8::DWORD mouseSettings = 0;
    dinput8::DWORD joySettings = 0;
    uint8_t joySticks = 0;
    bool keyboardUsed = false;
    bool mouseUsed = false;
};

}  // namespace OIS
