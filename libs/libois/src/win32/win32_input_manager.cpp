/*
 * Turns a parameter list into a set of DirectInput devices and hands them out one at a time. Setup
 * runs in a fixed order: window, DirectInput, cooperative flags, enumeration. The enumeration
 * callback fills a list of free joysticks, and a matching pass then marks those that are XInput
 * pads. Creating a joystick takes its record off that list and its destructor puts it back, while
 * the keyboard and the mouse have one used flag each. The queries about free devices read this
 * same state.
 */
#include "win32/win32_input_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

#include "dinput8/system_input.h"
#include "logger/logger.h"
#include "ois_exception.h"
#include "win32/win32_joystick.h"
#include "win32/win32_keyboard.h"
#include "win32/win32_mouse.h"
#include "xinput/xinput.h"

using namespace dinput8;

namespace OIS {
namespace {

constexpr const char* kInputSystemName = "Win32InputManager";
// A first-person controller whose axes make no sense to the client: left out by name.
constexpr const char* kExcludedFirstPersonDevice = "Razer Nostromo";
constexpr int kXInputSlotsProbed = 3;

// Used for a device kind whose parameters name no known flag. With DISCL_FOREGROUND the system
// takes the device away when the window loses the foreground, so the captures must be ready to
// acquire it again.
constexpr DWORD kDefaultKeyboardFlags = DISCL_FOREGROUND | DISCL_NONEXCLUSIVE | DISCL_NOWINKEY;
constexpr DWORD kDefaultMouseFlags = DISCL_FOREGROUND | DISCL_EXCLUSIVE;
constexpr DWORD kDefaultJoystickFlags = DISCL_FOREGROUND | DISCL_EXCLUSIVE;

// Matches one whole flag name. An unknown name, or two names joined in one value, gives 0 and so
// adds nothing to the settings it is ORed into.
DWORD cooperativeFlag(const std::string& name)
{
    const std::pair<const char*, DWORD> flags[] = {{kFlagExclusive, DISCL_EXCLUSIVE},
                                                   {kFlagNonExclusive, DISCL_NONEXCLUSIVE},
                                                   {kFlagForeground, DISCL_FOREGROUND},
                                                   {kFlagBackground, DISCL_BACKGROUND},
                                                   {kFlagNoWinKey, DISCL_NOWINKEY}};
    for (const auto& [flag_name, bit] : flags)
        if (name == flag_name)
            return bit;
    return 0;
}

// The null result for other types doubles as the filter by which the enumeration callback passes
// over keyboards, mice and the rest.
const char* gameDeviceTypeName(DWORD type)
{
    switch (type) {
    case DI8DEVTYPE_JOYSTICK:
        return "DI8DEVTYPE_JOYSTICK";
    case DI8DEVTYPE_GAMEPAD:
        return "DI8DEVTYPE_GAMEPAD";
    case DI8DEVTYPE_DRIVING:
        return "DI8DEVTYPE_DRIVING";
    case DI8DEVTYPE_FLIGHT:
        return "DI8DEVTYPE_FLIGHT";
    case DI8DEVTYPE_1STPERSON:
        return "DI8DEVTYPE_1STPERSON";
    default:
        return nullptr;
    }
}

// The whole text is an unsigned decimal number that fits a window handle.
bool parseWindowHandle(const std::string& text, HWND* window)
{
    // strtoull alone would accept leading spaces, a sign and trailing text, so "-1" or "12ab"
    // would give a number; the digit test rejects them first.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // strtoull sets errno only on failure, so an old ERANGE has to be cleared for the test below
    // to mean anything.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > std::numeric_limits<HWND>::max())
        return false;
    *window = static_cast<HWND>(value);
    return true;
}

}  // namespace

Win32InputManager::Win32InputManager() : InputManager(kInputSystemName) { mFactories.push_back(this); }

Win32InputManager::~Win32InputManager() = default;

void Win32InputManager::_initialize(ParamList& parameters)
{
    const auto window = parameters.find(kParamWindow);
    if (window == parameters.end())
        OIS_EXCEPT(E_InvalidParam, "Win32InputManager::Win32InputManager >> No HWND found!");
    if (!parseWindowHandle(window->second, &hWnd) || !IsWindow(hWnd))
        OIS_EXCEPT(E_General, "Win32InputManager::Win32InputManager >> The sent HWND is not valid!");
    if (FAILED(DirectInput8Create(&mDirectInput)))
        OIS_EXCEPT(E_General, "Win32InputManager::Win32InputManager >> Not able to init DirectX8 Input!");
    _parseConfigSettings(parameters);
    _enumerateDevices();
}

void Win32InputManager::_parseConfigSettings(ParamList& parameters)
{
    for (const auto& [key, value] : parameters) {
        if (key == kParamKeyboardFlags)
            kbSettings |= cooperativeFlag(value);
        else if (key == kParamMouseFlags)
            mouseSettings |= cooperativeFlag(value);
        else if (key == kParamJoystickFlags)
            joySettings |= cooperativeFlag(value);
    }
    // Defaults fill in only when no known flag was given; a single one replaces the default whole.
    // A keyboard set to DISCL_BACKGROUND alone, for example, gets neither DISCL_NONEXCLUSIVE nor
    // DISCL_NOWINKEY.
    if (kbSettings == 0)
        kbSettings = kDefaultKeyboardFlags;
    if (mouseSettings == 0)
        mouseSettings = kDefaultMouseFlags;
    if (joySettings == 0)
        joySettings = kDefaultJoystickFlags;
}

void Win32InputManager::_enumerateDevices()
{
    // EnumDevices calls back synchronously, so the joystick list is complete before the pads in it
    // are matched.
    mDirectInput->EnumDevices(DI8DEVCLASS_ALL, _DIEnumDevCallback, this, DIEDFL_ATTACHEDONLY);
    for (int slot = 0; slot < kXInputSlotsProbed; ++slot) {
        xinput::XINPUT_STATE state;
        // One slot that answers is enough, because the matching covers the whole list in a single
        // pass. When no probed slot has a pad, the system's device list is not queried.
        if (xinput::XInputGetState(slot, &state) != xinput::ERROR_DEVICE_NOT_CONNECTED) {
            Win32JoyStick::CheckXInputDevices(unusedJoyStickList);
            break;
        }
    }
}

BOOL Win32InputManager::_DIEnumDevCallback(const DIDEVICEINSTANCE* instance, void* context)
{
    auto* manager = static_cast<Win32InputManager*>(context);
    // The low byte holds the type, the next one the subtype and higher bits the flags: 0x00010215
    // splits into type 0x15, subtype 0x02 and the HID flag.
    const DWORD type = instance->dwDevType & 0xFF;
    const DWORD subtype = (instance->dwDevType >> 8) & 0xFF;
    const char* type_name = gameDeviceTypeName(type);
    if (!type_name)
        return DIENUM_CONTINUE;
    std::string described = type_name;
    if (instance->dwDevType & DIDEVTYPE_HID)
        described += " | DIDEVTYPE_HID";
    KR_LOG(KR_LOG_DEBUG, "..Input device found: [%s | %s] type:0x%x (%s), subtype:0x%x",
           instance->tszInstanceName.c_str(), instance->tszProductName.c_str(), type, described.c_str(), subtype);
    if (type == DI8DEVTYPE_1STPERSON && (instance->tszInstanceName == kExcludedFirstPersonDevice ||
                                         instance->tszProductName == kExcludedFirstPersonDevice)) {
        KR_LOG(KR_LOG_WARNING, "....1st person device [%s] type does not supported and will be ignoreed.",
               kExcludedFirstPersonDevice);
        return DIENUM_CONTINUE;
    }
    JoyStickInfo joystick;
    // Ids are given after the filters, so a skipped device uses up no number and is not counted in
    // totalDevices.
    joystick.devId = manager->joySticks++;
    joystick.deviceID = instance->guidInstance;
    joystick.productGuid = instance->guidProduct;
    joystick.vendor = instance->tszInstanceName;
    joystick.gamepadType = type == DI8DEVTYPE_GAMEPAD;
    manager->unusedJoyStickList.push_back(joystick);
    return DIENUM_CONTINUE;
}

DeviceList Win32InputManager::freeDeviceList()
{
    DeviceList devices;
    if (!keyboardUsed)
        devices.emplace(OISKeyboard, inputSystemName());
    if (!mouseUsed)
        devices.emplace(OISMouse, inputSystemName());
    for (const JoyStickInfo& joystick : unusedJoyStickList)
        devices.emplace(OISJoyStick, joystick.vendor);
    return devices;
}

int Win32InputManager::totalDevices(Type type)
{
    switch (type) {
    case OISKeyboard:
    case OISMouse:
        return 1;
    case OISJoyStick:
        // Counts the joysticks found at enumeration; creating or destroying one does not change
        // it, unlike freeDevices.
        return joySticks;
    default:
        return 0;
    }
}

int Win32InputManager::freeDevices(Type type)
{
    switch (type) {
    case OISKeyboard:
        return keyboardUsed ? 0 : 1;
    case OISMouse:
        return mouseUsed ? 0 : 1;
    case OISJoyStick:
        return static_cast<int>(unusedJoyStickList.size());
    default:
        return 0;
    }
}

bool Win32InputManager::vendorExist(Type type, const std::string& vendor)
{
    switch (type) {
    case OISKeyboard:
    case OISMouse:
        return vendor == inputSystemName();
    case OISJoyStick:
        return std::any_of(unusedJoyStickList.begin(), unusedJoyStickList.end(),
                           [&](const JoyStickInfo& joystick) { return joystick.vendor == vendor; });
    default:
        return false;
    }
}

Object* Win32InputManager::createObject(InputManager*, Type type, bool buffered, const std::string& vendor)
{
    switch (type) {
    case OISKeyboard:
        // The constructor sets the used flag, so a second request ends in the exception until the
        // first keyboard is destroyed.
        if (!keyboardUsed)
            return new Win32Keyboard(this, mDirectInput.get(), buffered, kbSettings);
        break;
    case OISMouse:
        if (!mouseUsed)
            return new Win32Mouse(this, mDirectInput.get(), buffered, mouseSettings);
        break;
    case OISJoyStick: {
        // An empty vendor takes the first free joystick.
        const auto free = std::find_if(unusedJoyStickList.begin(), unusedJoyStickList.end(),
                                       [&](const JoyStickInfo& joystick) { return vendor.empty() || joystick.vendor == vendor; });
        if (free == unusedJoyStickList.end())
            break;
        // Copied first, because erase invalidates the iterator and the record it points to.
        const JoyStickInfo joystick = *free;
        unusedJoyStickList.erase(free);
        return new Win32JoyStick(this, mDirectInput.get(), buffered, joySettings, joystick);
    }
    default:
        break;
    }
    OIS_EXCEPT(E_InputDeviceNonExistant, "No devices match requested type.");
}

// The device's destructor gives its place back: a joystick returns its record to the free list,
// the keyboard clears its used flag.
void Win32InputManager::destroyObject(Object* object) { delete object; }

}  // namespace OIS
