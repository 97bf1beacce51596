/*
 * Enumerates and creates input devices over SDL, giving the program a DirectInput-shaped factory.
 * A caller gets the factory from DirectInput8Create, receives device descriptions through the
 * EnumDevices callback, and hands a description's guidInstance to CreateDevice. That identity is
 * the only link between the two steps: the factory has no fields and keeps no list of what it
 * enumerated. Joysticks are looked up in SDL on each call, so one reported earlier can be gone by
 * the time it is created.
 */
#include "dinput8/dinput8.h"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_joystick.h>

#include <cstring>

#include "dinput8/sdl_device.h"

namespace dinput8 {

bool operator==(const GUID& left, const GUID& right)
{
    return left.Data1 == right.Data1 && left.Data2 == right.Data2 && left.Data3 == right.Data3 &&
           std::memcmp(left.Data4, right.Data4, sizeof left.Data4) == 0;
}

namespace {

// Every identity of the layer: Data2 names the family, Data1 the member.
enum GuidFamily : uint16_t { kSystemDevice = 1, kObjectKind = 2, kEffectKind = 3, kJoystickInstance = 4 };

// Data3 and Data4 stay zero, so two identities are equal exactly when family and member both
// match. Joystick instance 7 becomes {7, 4, 0, {}}.
constexpr GUID layerGuid(GuidFamily family, uint32_t member) { return GUID{member, family, 0, {}}; }

// SDL's joystick types as DirectInput device types.
DWORD deviceType(int index)
{
    // Asked first, so a device SDL has a controller mapping for is a gamepad even when its
    // joystick type says wheel or flight stick.
    if (SDL_IsGameController(index))
        return DI8DEVTYPE_GAMEPAD;
    switch (SDL_JoystickGetDeviceType(index)) {
    case SDL_JOYSTICK_TYPE_WHEEL:
        return DI8DEVTYPE_DRIVING;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE:
        return DI8DEVTYPE_FLIGHT;
    default:
        return DI8DEVTYPE_JOYSTICK;
    }
}

class SdlDirectInput final : public IDirectInput8 {
public:
    HRESULT EnumDevices(DWORD device_class, LPDIENUMDEVICESCALLBACK callback, void* context, DWORD) override
    {
        if (!callback || device_class != DI8DEVCLASS_ALL)
            return DIERR_INVALIDPARAM;
        constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
        DIDEVICEINSTANCE system_devices[2];
        system_devices[0].guidInstance = system_devices[0].guidProduct = GUID_SysKeyboard;
        system_devices[0].dwDevType = DI8DEVTYPE_KEYBOARD;
        system_devices[0].tszInstanceName = system_devices[0].tszProductName = "Keyboard";
        system_devices[1].guidInstance = system_devices[1].guidProduct = GUID_SysMouse;
        system_devices[1].dwDevType = DI8DEVTYPE_MOUSE;
        system_devices[1].tszInstanceName = system_devices[1].tszProductName = "Mouse";
        // The keyboard and mouse are offered before the joysticks and whether or not SDL reports
        // any. A stop requested here still counts as success.
        for (const DIDEVICEINSTANCE& device : system_devices)
            if (callback(&device, context) == DIENUM_STOP)
                return DI_OK;
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            DIDEVICEINSTANCE device;
            // The instance ID, not the index: indices shift as devices come and go, while
            // CreateDevice needs a value that still names the same device later.
            device.guidInstance = layerGuid(kJoystickInstance, static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(index)));
            // Vendor in the low half, product in the high: 0x1234 and 0x5678 give 0x56781234.
            // Widening before the shift keeps products from 0x8000 up out of the sign bit of an
            // int.
            device.guidProduct.Data1 =
                SDL_JoystickGetDeviceVendor(index) | uint32_t{SDL_JoystickGetDeviceProduct(index)} << 16;
            device.dwDevType = deviceType(index) | DIDEVTYPE_HID;
            // SDL returns null for a device it cannot name; the callback then sees an empty name.
            const char* name = SDL_JoystickNameForIndex(index);
            device.tszInstanceName = device.tszProductName = name ? name : "";
            if (callback(&device, context) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }

    HRESULT CreateDevice(const GUID& instance, std::unique_ptr<IDirectInputDevice8>* device) override
    {
        if (!device)
            return DIERR_INVALIDPARAM;
        if (instance == GUID_SysKeyboard) {
            *device = std::make_unique<SdlKeyboard>();
        } else if (instance == GUID_SysMouse) {
            *device = std::make_unique<SdlMouse>();
        } else if (instance.Data2 == kJoystickInstance) {
            // Undoes the cast made in EnumDevices. When opening fails, the caller's pointer is
            // left as it was.
            std::unique_ptr<SdlJoystick> joystick = SdlJoystick::open(static_cast<SDL_JoystickID>(instance.Data1));
            if (!joystick)
                return DIERR_OBJECTNOTFOUND;
            *device = std::move(joystick);
        } else {
            return DIERR_OBJECTNOTFOUND;
        }
        return DI_OK;
    }
};

}  // namespace

// These are constant-initialised through the constexpr layerGuid, so static initialisers elsewhere
// can use them. Member numbers restart in each family: GUID_XAxis and GUID_ConstantForce both have
// Data1 of 1 and differ in Data2.
const GUID GUID_SysKeyboard = layerGuid(kSystemDevice, 1);
const GUID GUID_SysMouse = layerGuid(kSystemDevice, 2);
const GUID GUID_XAxis = layerGuid(kObjectKind, 1);
const GUID GUID_YAxis = layerGuid(kObjectKind, 2);
const GUID GUID_ZAxis = layerGuid(kObjectKind, 3);
const GUID GUID_RxAxis = layerGuid(kObjectKind, 4);
const GUID GUID_RyAxis = layerGuid(kObjectKind, 5);
const GUID GUID_RzAxis = layerGuid(kObjectKind, 6);
const GUID GUID_Slider = layerGuid(kObjectKind, 7);
const GUID GUID_ConstantForce = layerGuid(kEffectKind, 1);
const GUID GUID_RampForce = layerGuid(kEffectKind, 2);
const GUID GUID_Square = layerGuid(kEffectKind, 3);
const GUID GUID_Sine = layerGuid(kEffectKind, 4);
const GUID GUID_Triangle = layerGuid(kEffectKind, 5);
const GUID GUID_SawtoothUp = layerGuid(kEffectKind, 6);
const GUID GUID_SawtoothDown = layerGuid(kEffectKind, 7);
const GUID GUID_Spring = layerGuid(kEffectKind, 8);
const GUID GUID_Damper = layerGuid(kEffectKind, 9);
const GUID GUID_Inertia = layerGuid(kEffectKind, 10);
const GUID GUID_Friction = layerGuid(kEffectKind, 11);
const GUID GUID_CustomForce = layerGuid(kEffectKind, 12);

HRESULT DirectInput8Create(std::unique_ptr<IDirectInput8>* created)
{
    if (!created)
        return DIERR_INVALIDPARAM;
    *created = std::make_unique<SdlDirectInput>();
    return DI_OK;
}

}  // namespace dinput8
