/*
 * Creates the OIS input manager and its devices and translates their buffered events into calls on
 * the input record. The base class's getInputState() calls capture(), which polls each device; the
 * library then calls back into the handlers here, and these check the capture state and the number
 * ranges before they touch the record. Devices live in a map ordered by listener id, with the
 * manager as their owner. OIS exceptions from creating the manager or capturing become
 * std::runtime_error, while a device that cannot be acquired is only logged.
 */
#include "client/input/listening/ois/input_listener_ois.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/parse_integer.h"
#include "common/thread.h"
#include "environment_system/environment_system.h"
#include "logger/logger.h"
#include "ois_exception.h"

namespace {

constexpr int kMaxVerbosity = 5;
// Keys from 237 on have no slot the game side reads.
constexpr int kKeyLimit = 237;

// Filters the library's debug messages; one value for the process.
std::atomic<int> inputVerbosity{0};

}  // namespace

InputListenerOIS::InputListenerOIS()
{
    const std::string text = environment_system::instance()->string_value(KR_ENV_INPUTS_VERBOSE_CAPTURE);
    if (text.empty())
        return;
    // Text without a number counts as 0. A value outside 0 to 5 is dropped rather than clamped, so
    // 7 leaves the verbosity as it was.
    const auto verbosity =
        static_cast<int>(parse_integer(text, IntegerRules::leading_decimal_clamped()).value_or(0));
    if (verbosity < 0 || verbosity > kMaxVerbosity)
        return;
    inputVerbosity = verbosity;
    inputState().verbosity = verbosity;
}

InputListenerOIS::~InputListenerOIS()
{
    // shutdown() can throw when the manager cannot be destroyed, and an exception leaving a
    // destructor would end the process.
    try {
        shutdown();
    } catch (const std::exception& error) {
        KR_LOG(KR_LOG_ERROR, "%s", error.what());
    }
}

void InputListenerOIS::initialize()
{
    // stop() does not call shutdown(), so a start() after a stop() arrives here with the manager
    // and devices still in place and keeps them.
    if (initialised_)
        return;
    initialised_ = true;
    createInputManager();
    acquireFreeDevices();
}

void InputListenerOIS::shutdown()
{
    if (!initialised_)
        return;
    initialised_ = false;
    params_.clear();
    // These pointers do not own the devices. They go before the manager, which destroys the
    // devices they point to.
    devices_.clear();
    try {
        manager_.reset();
    } catch (...) {
        throw std::runtime_error("Cannot destroy OIS input system.");
    }
}

void InputListenerOIS::createInputManager()
{
    try {
        manager_.reset(OIS::InputManager::createInputSystem(params_, debug_callback));
    } catch (const OIS::Exception& error) {
        KR_LOG(KR_LOG_WARNING, "Error during createInputSystem: %s", error.what());
        // The library's text goes to the log; callers such as kr_context_create see only a
        // std::exception.
        throw std::runtime_error("Cannot create InputManager");
    }
}

void InputListenerOIS::acquireFreeDevices()
{
    for (const auto& [type, vendor] : manager_->listFreeDevices()) {
        // The try sits inside the loop so that one device that fails to open does not keep the
        // others from being acquired.
        try {
            // The argument true asks for buffered mode: events queue up in the device and reach
            // the handlers during its capture().
            OIS::Object* device = manager_->createInputObject(type, true, vendor);
            switch (device->type()) {
            case OIS::OISKeyboard:
                // The base keeps kinds apart and sets the capture order, because the map sorts by
                // key: mouse 0 becomes 0, keyboard 0 becomes 10 and joystick 1 becomes 21. This
                // works while ids within a kind stay below 10.
                devices_[device->getID() + kKeyboardIdBase] = device;
                attachKeyboard(static_cast<OIS::Keyboard*>(device));
                break;
            case OIS::OISMouse:
                devices_[device->getID() + kMouseIdBase] = device;
                attachMouse(static_cast<OIS::Mouse*>(device));
                break;
            case OIS::OISJoyStick:
                devices_[device->getID() + kJoystickIdBase] = device;
                registerDevice(static_cast<OIS::JoyStick*>(device));
                break;
            default:
                KR_LOG(KR_LOG_WARNING, "Unknown device plugged in to system. Ignored.");
                break;
            }
        } catch (const OIS::Exception& error) {
            KR_LOG(KR_LOG_WARNING,
                   "Device found but cannot be acquired. OIS::Exception - file = %s, line = %d, text = %s, type = %d",
                   error.eFile.c_str(), error.eLine, error.eText.c_str(), error.eType);
        }
    }
}

std::vector<int> InputListenerOIS::deviceIds() const
{
    std::vector<int> ids;
    for (const auto& entry : devices_)
        ids.push_back(entry.first);
    return ids;
}

void InputListenerOIS::attachKeyboard(OIS::Keyboard* keyboard)
{
    inputDevices().keyboard = 1;
    keyboard->setEventCallback(this);
}

void InputListenerOIS::attachMouse(OIS::Mouse* mouse)
{
    kr_input_devices& devices = inputDevices();
    devices.mouse = 1;
    // Every button slot is marked as present; the mouse is not asked how many it has.
    for (uint8_t& button : devices.mouse_buttons)
        button = 1;
    devices.mouse_wheel = 1;
    mouse->setEventCallback(this);
}

void InputListenerOIS::registerDevice(OIS::JoyStick* joystick)
{
    const int index = joystick->getID();
    if (index < 0 || index >= static_cast<int>(KR_INPUT_GAMEPAD_COUNT))
        return;  // captured, but the record has no slot for it
    kr_gamepad_device& gamepad = inputDevices().gamepads[index];
    if (gamepad.present)
        return;
    gamepad.present = 1;
    // Buttons beyond the record's slots are left out: with 13 slots, a pad of 20 buttons marks the
    // first 13.
    const int buttons = std::min<int>(joystick->getNumberOfComponents(OIS::OIS_Button), KR_INPUT_GAMEPAD_BUTTON_COUNT);
    for (int button = 0; button < buttons; ++button)
        gamepad.buttons[button] = 1;
    const std::vector<OIS::Axis>& axes = joystick->getJoyStickState().mAxes;
    const size_t listed = std::min<size_t>(axes.size(), KR_INPUT_GAMEPAD_AXIS_COUNT);
    for (size_t axis = 0; axis < listed; ++axis) {
        // The slot follows from the axis type, not from the position in the list: an axis of type
        // AxisX + 2 marks slot 2 even when listed first. axisMoved() uses the same mapping, so
        // presence flags and values share their indices.
        const int kind = axes[axis].axisType - OIS::AxisX;
        if (kind >= 0 && kind < static_cast<int>(KR_INPUT_GAMEPAD_AXIS_COUNT))
            gamepad.axes[kind] = 1;
        else
            KR_LOG(KR_LOG_WARNING, "Wrong axis type %d", axes[axis].axisType);
    }
    gamepad.pov = 1;
    joystick->setEventCallback(this);
}

void InputListenerOIS::capture()
{
    // The iterator advances inside the body, since erasing a disconnected device already yields
    // the next one.
    for (auto device = devices_.begin(); device != devices_.end();) {
        try {
            device->second->capture();
            ++device;
        } catch (const OIS::Exception& error) {
            // Read before destroyInputObject(), after which the device can no longer be asked for
            // its type.
            const std::string type_name = deviceTypeName(device->second->type());
            // Only a disconnect is handled here. Another error ends the pass, and the devices
            // after this one are not captured in it.
            if (error.eType != OIS::E_InputDisconnected)
                throw std::runtime_error("Cannot capture " + type_name + " device");
            try {
                manager_->destroyInputObject(device->second);
            } catch (const OIS::Exception&) {
                throw std::runtime_error(type_name + " device is disconnected, but cannot be destroyed");
            }
            device = devices_.erase(device);
        }
    }
}

const char* InputListenerOIS::deviceTypeName(OIS::Type type)
{
    switch (type) {
    case OIS::OISKeyboard:
        return "keyboard";
    case OIS::OISMouse:
        return "mouse";
    case OIS::OISJoyStick:
        return "joystick";
    default:
        return "undefined";
    }
}

bool InputListenerOIS::keyPressed(const OIS::KeyEvent& event)
{
    if (acceptsKey(event.key))
        kr_input_key_press(&inputState(), static_cast<uint32_t>(event.key), getLockKeys());
    // True even for an ignored event: OIS stops handing out the remaining buffered events when a
    // handler returns false. The other handlers do the same.
    return true;
}

bool InputListenerOIS::keyReleased(const OIS::KeyEvent& event)
{
    if (acceptsKey(event.key))
        kr_input_key_release(&inputState(), static_cast<uint32_t>(event.key), getLockKeys());
    return true;
}

bool InputListenerOIS::mousePressed(const OIS::MouseEvent&, OIS::MouseButtonID button)
{
    if (acceptsMouseButton(button))
        kr_input_mouse_press(&inputState(), static_cast<uint32_t>(button));
    return true;
}

bool InputListenerOIS::mouseReleased(const OIS::MouseEvent&, OIS::MouseButtonID button)
{
    if (acceptsMouseButton(button))
        kr_input_mouse_release(&inputState(), static_cast<uint32_t>(button));
    return true;
}

// The isCapturing() test is what lets the base class drain old events: during that capture() it is
// still false, so they are discarded. The range test comes before the callers' cast to uint32_t,
// which would turn a negative key into a huge index.
bool InputListenerOIS::acceptsKey(OIS::KeyCode key) const { return isCapturing() && key >= 0 && key < kKeyLimit; }

bool InputListenerOIS::acceptsMouseButton(int button) const
{
    return isCapturing() && button >= 0 && button < static_cast<int>(KR_INPUT_MOUSE_BUTTON_COUNT);
}

// Writes *gamepad only when it returns true.
bool InputListenerOIS::acceptsGamepad(const OIS::JoyStickEvent& event, uint8_t* gamepad) const
{
    const int index = event.device->getID();
    if (!isCapturing() || index < 0 || index >= static_cast<int>(KR_INPUT_GAMEPAD_COUNT))
        return false;
    *gamepad = static_cast<uint8_t>(index);
    return true;
}

bool InputListenerOIS::acceptsGamepadButton(const OIS::JoyStickEvent& event, int button, uint8_t* gamepad) const
{
    // The button is tested first, so a button out of range leaves *gamepad unwritten too.
    return button >= 0 && button < static_cast<int>(KR_INPUT_GAMEPAD_BUTTON_COUNT) && acceptsGamepad(event, gamepad);
}

bool InputListenerOIS::buttonPressed(const OIS::JoyStickEvent& event, int button)
{
    uint8_t gamepad = 0;
    if (acceptsGamepadButton(event, button, &gamepad))
        kr_input_gamepad_press(&inputState(), gamepad, static_cast<uint32_t>(button));
    return true;
}

bool InputListenerOIS::buttonReleased(const OIS::JoyStickEvent& event, int button)
{
    uint8_t gamepad = 0;
    if (acceptsGamepadButton(event, button, &gamepad))
        kr_input_gamepad_release(&inputState(), gamepad, static_cast<uint32_t>(button));
    return true;
}

bool InputListenerOIS::axisMoved(const OIS::JoyStickEvent& event, int axis)
{
    uint8_t gamepad = 0;
    if (axis < 0 || axis >= static_cast<int>(event.state.mAxes.size()) || !acceptsGamepad(event, &gamepad))
        return true;
    // The event's axis is a position in mAxes, while the record wants the kind: position 3 holding
    // type AxisX + 1 is reported as axis 1, with its absolute value.
    const OIS::Axis& moved = event.state.mAxes[axis];
    const int kind = moved.axisType - OIS::AxisX;
    if (kind >= 0 && kind < static_cast<int>(KR_INPUT_GAMEPAD_AXIS_COUNT))
        kr_input_gamepad_axis(&inputState(), gamepad, static_cast<uint32_t>(kind), moved.abs);
    return true;
}

bool InputListenerOIS::povMoved(const OIS::JoyStickEvent& event, int pov)
{
    uint8_t gamepad = 0;
    // Only the first hat is reported; events of further ones are ignored.
    if (pov == 0 && !event.state.mPOV.empty() && acceptsGamepad(event, &gamepad))
        kr_input_gamepad_pov(&inputState(), gamepad, event.state.mPOV[0].direction);
    return true;
}

void InputListenerOIS::debug_callback(int level, const char* format, va_list arguments)
{
    // Lower levels matter more: verbosity 3 logs levels up to 3. The test comes first so that
    // filtered messages are never formatted.
    if (level > inputVerbosity)
        return;
    std::string text;
    string_vformat(text, format, arguments);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format
    // again.
    korvane_log_print(KR_LOG_DEBUG, __FILE__, "InputListenerOIS::debug_callback", __LINE__, "%s", text.c_str());
}
