#pragma once
// The mouse device, its state and its listener.

#include "ois_object.h"

namespace OIS {

enum MouseButtonID { MB_Left = 0, MB_Right, MB_Middle, MB_Button3, MB_Button4, MB_Button5, MB_Button6, MB_Button7 };

struct MouseState {
    // The absolute position is clipped to these.
    int32_t width = 50;
    int32_t height = 50;
    Axis X, Y, Z;       // Z is the wheel
    int32_t buttons = 0;  // bit n set while button n is down

    bool buttonDown(MouseButtonID button) const { return (buttons & (1 << button)) != 0; }
    void clear()
    {
        X.clear();
        Y.clear();
        Z.clear();
        buttons = 0;
    }
};

class MouseEvent : public EventArg {
public:
    MouseEvent(Object* device, const MouseState& state) : EventArg(device), state(state) {}
    const MouseState& state;
};

// Each handler answers true to go on with the capture.
class MouseListener {
public:
    virtual ~MouseListener() = default;
    virtual bool mouseMoved(const MouseEvent& event) = 0;
    virtual bool mousePressed(const MouseEvent& event, MouseButtonID button) = 0;
    virtual bool mouseReleased(const MouseEvent& event, MouseButtonID button) = 0;
};

class Mouse : public Object {
public:
    virtual void setEventCallback(MouseListener* listener) { mListener = listener; }
    MouseListener* getEventCallback() const { return mListener; }
    const MouseState& getMouseState() const { return mState; }

protected:
    Mouse(const std::string& vendor, bool buffered, int devID, InputManager* creator)
        : Object(vendor, OISMouse, buffered, devID, creator)
    {
    }

    MouseState mState;
    MouseListener* mListener = nullptr;  // not owned
};

}  // namespace OIS
