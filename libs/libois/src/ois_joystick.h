/*
 * Keeps a joystick's state as one list per kind of component and defines the events that tell a
 * listener about changes. An event carries the whole state, and the handler's second argument says
 * which component it concerns. The lists start empty; their sizes are the counts that
 * getNumberOfComponents gives.
 */
#pragma once
// Joysticks and gamepads: the state lists sized from the device, and the listener.

#include <vector>

#include "ois_object.h"

namespace OIS {

// Each main direction has a hex digit of its own, so a diagonal is two of them combined: North 0x1
// | East 0x100 gives NorthEast 0x101. Centered has no bit set.
struct Pov : Component {
    Pov() : Component(OIS_POV) {}
    enum Direction : int32_t {
        Centered = 0x00000000,
        North = 0x00000001,
        South = 0x00000010,
        East = 0x00000100,
        West = 0x00001000,
        NorthEast = 0x00000101,
        SouthEast = 0x00000110,
        NorthWest = 0x00001001,
        SouthWest = 0x00001010,
    };
    int32_t direction = Centered;
};

struct Slider : Component {
    Slider() : Component(OIS_Slider) {}
    int32_t abX = 0;
    int32_t abY = 0;
};

struct JoyStickState {
    std::vector<Button> mButtons;
    std::vector<Axis> mAxes;
    std::vector<Pov> mPOV;
    std::vector<Slider> mSliders;
    std::vector<Vector3> mVectors;

    void clear();
};

class JoyStickEvent : public EventArg {
public:
    JoyStickEvent(Object* device, const JoyStickState& state) : EventArg(device), state(state) {}
    // A reference, not a copy: the state must outlive the event, and a handler that needs the
    // values later has to copy them.
    const JoyStickState& state;
};

// Each handler answers true to go on with the capture.
class JoyStickListener {
public:
    virtual ~JoyStickListener() = default;
    virtual bool buttonPressed(const JoyStickEvent& event, int button) = 0;
    virtual bool buttonReleased(const JoyStickEvent& event, int button) = 0;
    virtual bool axisMoved(const JoyStickEvent& event, int axis) = 0;
    // Has a default that goes on with the capture, so a listener without interest in sliders need
    // not override it; vector3Moved works the same way.
    virtual bool sliderMoved(const JoyStickEvent&, int) { return true; }
    virtual bool povMoved(const JoyStickEvent& event, int pov) = 0;
    virtual bool vector3Moved(const JoyStickEvent&, int) { return true; }
};

class JoyStick : public Object {
public:
    // The limits of a signed 16-bit value.
    static constexpr int MIN_AXIS = -32768;
    static constexpr int MAX_AXIS = 32767;

    int getNumberOfComponents(ComponentType type) const;
    virtual void setEventCallback(JoyStickListener* listener) { mListener = listener; }
    JoyStickListener* getEventCallback() const { return mListener; }
    const JoyStickState& getJoyStickState() const { return mState; }
    float getVector3Sensitivity() const { return mVector3Sensitivity; }

protected:
    JoyStick(const std::string& vendor, bool buffered, int devID, InputManager* creator)
        : Object(vendor, OISJoyStick, buffered, devID, creator)
    {
    }

    JoyStickState mState;
    JoyStickListener* mListener = nullptr;  // not owned
    float mVector3Sensitivity = 2.28f;
};

}  // namespace OIS
