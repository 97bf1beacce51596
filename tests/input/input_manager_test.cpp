// The manager: parameters, device enumeration and the factory rules.

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "ois_exception.h"
#include "ois_keyboard.h"
#include "sdl_input_fixture.h"
#include "win32/win32_input_manager.h"

using namespace dinput8;

namespace {

// Each test builds its own manager on the fixture's window. The returned pointer owns it, so the
// manager is gone before the base class tears down the window.
class InputManagerTest : public SdlInputTest {
protected:
    OIS::ParamList windowParameters() const { return {{OIS::kParamWindow, std::to_string(window_id_)}}; }

    static OIS::InputManagerPtr create(OIS::ParamList parameters)
    {
        return OIS::InputManagerPtr(OIS::InputManager::createInputSystem(parameters));
    }

    static OIS::Win32InputManager& platform(const OIS::InputManagerPtr& manager)
    {
        // An unchecked cast, valid because createInputSystem builds a Win32InputManager here. It
        // gives access to the flag getters that the general interface lacks.
        return static_cast<OIS::Win32InputManager&>(*manager);
    }
};

TEST_F(InputManagerTest, CooperativeFlagsFromTheParameterList)
{
    // The numbers are sums of DISCL flags: exclusive 1, non-exclusive 2, foreground 4, background
    // 8, no Windows key 16. The keyboard's default is 2 + 4 + 16 = 22, the mouse's 1 + 4 = 5.
    // Named flags replace the default instead of adding to it: the repeated mouse key gives 2 + 8
    // = 10. An unknown name contributes nothing, and the default stands.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> flags;
        DWORD keyboard, mouse, joystick;
    } cases[] = {
        {"defaults", {}, 22, 5, 5},
        {"repeated key adds up", {{"w32_mouse", "DISCL_NONEXCLUSIVE"}, {"w32_mouse", "DISCL_BACKGROUND"}}, 22, 10, 5},
        {"key in another case is ignored", {{"W32_MOUSE", "DISCL_BACKGROUND"}}, 22, 5, 5},
        {"unknown flag adds nothing", {{"w32_keyboard", "DISCL_EVERYWHERE"}}, 22, 5, 5},
        {"every flag name",
         {{"w32_joystick", "DISCL_EXCLUSIVE"}, {"w32_joystick", "DISCL_FOREGROUND"}, {"w32_joystick", "DISCL_NOWINKEY"},
          {"w32_keyboard", "DISCL_NONEXCLUSIVE"}, {"w32_keyboard", "DISCL_BACKGROUND"}},
         0xA, 5, 0x15},
    };
    for (const auto& test : cases) {
        // A fresh list for each case, so flags do not pile up. The list keeps repeated keys, which
        // the case with two w32_mouse entries depends on.
        OIS::ParamList parameters = windowParameters();
        for (const auto& flag : test.flags)
            parameters.emplace(flag.first, flag.second);
        const auto manager = create(parameters);
        EXPECT_EQ(platform(manager).keyboardFlags(), test.keyboard) << test.name;
        EXPECT_EQ(platform(manager).mouseFlags(), test.mouse) << test.name;
        EXPECT_EQ(platform(manager).joystickFlags(), test.joystick) << test.name;
        EXPECT_EQ(manager->getVersionName(), "1.4.0");
    }
}

TEST_F(InputManagerTest, WindowParameterMustNameAWindow)
{
    // Only a missing parameter counts as invalid; the others are general errors. They cover a
    // number that names no window, digits followed by a letter, and a number too large for 64
    // bits, all of which must end in the same message and not in a conversion error.
    const struct {
        OIS::ParamList parameters;
        OIS::OIS_ERROR error;
        std::string text;
    } cases[] = {
        {{}, OIS::E_InvalidParam, "Win32InputManager::Win32InputManager >> No HWND found!"},
        {{{"WINDOW", "4000000"}}, OIS::E_General, "Win32InputManager::Win32InputManager >> The sent HWND is not valid!"},
        {{{"WINDOW", "1x"}}, OIS::E_General, "Win32InputManager::Win32InputManager >> The sent HWND is not valid!"},
        {{{"WINDOW", "99999999999999999999999"}}, OIS::E_General,
         "Win32InputManager::Win32InputManager >> The sent HWND is not valid!"},
    };
    for (const auto& test : cases) {
        OIS::ParamList parameters = test.parameters;
        // Caught by hand and not with EXPECT_THROW, because both the error type and its text are
        // compared. Getting past the call is itself a failure.
        try {
            OIS::InputManager::createInputSystem(parameters);
            ADD_FAILURE() << "created with " << test.text;
        } catch (const OIS::Exception& error) {
            EXPECT_EQ(error.eType, test.error);
            EXPECT_EQ(error.eText, test.text);
        }
    }
}

TEST_F(InputManagerTest, KeyboardAndMouseExistOnceAtATime)
{
    const auto manager = create(windowParameters());
    EXPECT_EQ(manager->listFreeDevices().count(OIS::OISKeyboard), 1u);
    OIS::Object* keyboard = manager->createInputObject(OIS::OISKeyboard, true);
    EXPECT_EQ(keyboard->vendor(), "Win32InputManager");
    EXPECT_EQ(manager->listFreeDevices().count(OIS::OISKeyboard), 0u);
    try {
        // The keyboard is already handed out, so the manager has none left to match the request
        // and must throw rather than share the first one.
        manager->createInputObject(OIS::OISKeyboard, true);
        ADD_FAILURE() << "a second keyboard";
    } catch (const OIS::Exception& error) {
        EXPECT_EQ(error.eType, OIS::E_InputDeviceNonExistant);
        EXPECT_EQ(error.eText, "No devices match requested type.");
    }
    manager->destroyInputObject(keyboard);
    // Destroying the object puts the keyboard back on the free list, ready to be created again.
    EXPECT_EQ(manager->listFreeDevices().count(OIS::OISKeyboard), 1u);
}

TEST_F(InputManagerTest, DestroyingAnotherManagersObjectIsRefused)
{
    const auto manager = create(windowParameters());
    // Two managers can exist on one window at the same time, each with its own list of objects.
    const auto other = create(windowParameters());
    OIS::Object* mouse = other->createInputObject(OIS::OISMouse, true);
    try {
        // The mouse belongs to other. The manager must recognise that it did not create the object
        // and leave it alone.
        manager->destroyInputObject(mouse);
        ADD_FAILURE() << "destroyed a stranger";
    } catch (const OIS::Exception& error) {
        EXPECT_EQ(error.eText, "Object creator not known.");
    }
    // Null is accepted quietly; an exception here would fail the test.
    manager->destroyInputObject(nullptr);
}

TEST_F(InputManagerTest, JoysticksAreTakenByVendorOrInEnumerationOrder)
{
    // Both pads must be attached before the manager is created, since it lists the devices at that
    // point. Their names are what tells them apart below.
    attachJoystick(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 2, 0, 0x1111, 0x0001, "Pad one");
    attachJoystick(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 2, 0, 0x1111, 0x0002, "Pad two");
    const auto manager = create(windowParameters());
    EXPECT_EQ(manager->getNumberOfDevices(OIS::OISJoyStick), 2);

    OIS::Object* second = manager->createInputObject(OIS::OISJoyStick, true, "Pad two");
    EXPECT_EQ(second->vendor(), "Pad two");
    // The id follows the place in the enumeration, counted from 0, and not the order of creation:
    // this pad is created first and still gets 1.
    EXPECT_EQ(second->getID(), 1);
    // A name that matches nothing throws although "Pad one" is still free; there is no fallback to
    // another device.
    EXPECT_THROW(manager->createInputObject(OIS::OISJoyStick, true, "Pad three"), OIS::Exception);
    // Without a name the first free joystick is taken.
    OIS::Object* first = manager->createInputObject(OIS::OISJoyStick, true);
    EXPECT_EQ(first->vendor(), "Pad one");
    EXPECT_EQ(manager->listFreeDevices().count(OIS::OISJoyStick), 0u);

    manager->destroyInputObject(second);  // back to the free list
    EXPECT_EQ(manager->listFreeDevices().count(OIS::OISJoyStick), 1u);
}

TEST_F(InputManagerTest, OneFirstPersonModelIsLeftOutByName)
{
    // No joystick is attached, so the list starts empty and the running count below can start at
    // 0.
    const auto manager = create(windowParameters());
    // Created after the manager, so that only messages from the direct callback calls are counted.
    LogCapture log;
    // Leaving a device out takes both the name and the first-person type: the same name as a
    // joystick is listed, and so is another first-person device. A keyboard is never filed as a
    // joystick.
    const struct {
        const char* name;
        DWORD type;
        bool listed;
    } cases[] = {
        {"Razer Nostromo", DI8DEVTYPE_1STPERSON | DIDEVTYPE_HID, false},
        {"Other Glove", DI8DEVTYPE_1STPERSON, true},
        {"Razer Nostromo", DI8DEVTYPE_JOYSTICK, true},
        {"Some Keyboard", DI8DEVTYPE_KEYBOARD, false},
    };
    size_t listed = 0;
    for (const auto& test : cases) {
        DIDEVICEINSTANCE instance;
        instance.tszInstanceName = instance.tszProductName = test.name;
        instance.dwDevType = test.type;
        // A device that is skipped must not end the enumeration, so every case has to return
        // DIENUM_CONTINUE.
        EXPECT_EQ(OIS::Win32InputManager::_DIEnumDevCallback(&instance, manager.get()), DIENUM_CONTINUE);
        // The bool adds 0 or 1, so the expected count runs 0, 1, 2, 2.
        listed += test.listed;
        EXPECT_EQ(manager->listFreeDevices().count(OIS::OISJoyStick), listed) << test.name;
    }
    log.flush();
    EXPECT_EQ(log.matching("....1st person device [Razer Nostromo] type does not supported and will be ignoreed.").size(), 1u);
    // The printed type is the low byte only; the HID bit lies above it and shows up by name.
    EXPECT_EQ(log.matching("..Input device found: [Razer Nostromo | Razer Nostromo] type:0x18 "
                           "(DI8DEVTYPE_1STPERSON | DIDEVTYPE_HID), subtype:0x0").size(),
              1u);
    EXPECT_EQ(log.matching("Some Keyboard").size(), 0u);
}

// A global because the debug callback is a plain function with no context argument. It holds only
// the latest message.
std::string debug_text;
void recordDebug(int, const char* format, va_list arguments)
{
    char text[256];
    // Cuts a longer message to 255 characters and always ends it with a null.
    std::vsnprintf(text, sizeof text, format, arguments);
    debug_text = text;
}

TEST_F(InputManagerTest, DebugLogPrefixesTheMessageAndNeverReadsThePrefixAsFormat)
{
    OIS::ParamList parameters = windowParameters();
    OIS::InputManagerPtr manager(OIS::InputManager::createInputSystem(parameters, recordDebug));
    // The prefix contains a %s on purpose. If it were joined to the format, that %s would take the
    // 5 as a string pointer; it has to come out as plain text.
    manager->debugLog(3, "Joy 100%s", "axis %d", 5);
    EXPECT_EQ(debug_text, "Joy 100%s: axis 5");
}

}  // namespace
