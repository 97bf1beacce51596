#pragma once
// The input listener over the input device library: it creates one input manager from its
// parameter list, creates every free device in buffered mode, captures them in a fixed order
// (mouse, keyboard, joysticks) and turns every library event into one input-event call on the
// record. Numbers the record cannot hold (keys from 237, mouse buttons from 9, gamepad buttons
// from 13, a fifth gamepad) are filtered here.
//
// Threads: as AbstractInputListener.

#include <cstdarg>
#include <map>
#include <vector>

#include "client/input/listening/abstract_input_listener.h"
#include "ois_input_manager.h"
#include "ois_joystick.h"
#include "ois_keyboard.h"
#include "ois_mouse.h"

class InputListenerOIS : public AbstractInputListener,
                         public OIS::MouseListener,
                         public OIS::KeyListener,
                         public OIS::JoyStickListener {
public:
    // Listener ids of the devices: the device id plus the kind's base.
    static constexpr int kMouseIdBase = 0;
    static constexpr int kKeyboardIdBase = 10;
    static constexpr int kJoystickIdBase = 20;

    // Reads the capture verbosity (KR_INPUTS_VERBOSE_CAPTURE).
    InputListenerOIS();
    // Destroys the input system with its devices.
    ~InputListenerOIS() override;

    // The listener ids of the devices, in capture order.
    std::vector<int> deviceIds() const;

    bool keyPressed(const OIS::KeyEvent& event) override;
    bool keyReleased(const OIS::KeyEvent& event) override;
    // The raw movement only; the platform's listener adds the cursor's.
    bool mouseMoved(const OIS::MouseEvent&) override { return true; }
    bool mousePressed(const OIS::MouseEvent& event, OIS::MouseButtonID button) override;
    bool mouseReleased(const OIS::MouseEvent& event, OIS::MouseButtonID button) override;
    bool buttonPressed(const OIS::JoyStickEvent& event, int button) override;
    bool buttonReleased(const OIS::JoyStickEvent& event, int button) override;
    bool axisMoved(const OIS::JoyStickEvent& event, int axis) override;
    bool povMoved(const OIS::JoyStickEvent& event, int pov) override;

    // The library's debug messages, logged when their level is within the capture verbosity.
    static void debug_callback(int level, const char* format, va_list arguments);
    static const char* deviceTypeName(OIS::Type type);

protected:
    // Creates the manager and the devices once; the parameter list must be filled before.
    void initialize() override;
    void shutdown() override;
    void capture() override;

    virtual void registerDevice(OIS::JoyStick* joystick);
    virtual void attachKeyboard(OIS::Keyboard* keyboard);
    virtual void attachMouse(OIS::Mouse* mouse);

    OIS::ParamList& parameters() { return params_; }

private:
    void createInputManager();
    void acquireFreeDevices();
    // Whether an event goes into the record: capture is on and its numbers fit the record.
    bool acceptsKey(OIS::KeyCode key) const;
    bool acceptsMouseButton(int button) const;
    // The gamepad a joystick event belongs to; false for one the record has no slot for.
    bool acceptsGamepad(const OIS::JoyStickEvent& event, uint8_t* gamepad) const;
    bool acceptsGamepadButton(const OIS::JoyStickEvent& event, int button, uint8_t* gamepad) const;

    bool initialised_ = false;
    OIS::ParamList params_;
    OIS::InputManagerPtr manager_;
    std::map<int, OIS::Object*> devices_;  // by listener id; the manager owns the devices
};
