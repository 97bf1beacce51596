#pragma once
// The input device library's common types: device and component kinds, the component records
// of device states and the parameter list a manager is created with.
//
// The library holds no locks: a manager and its devices are used by one thread at a time.

#include <cstdint>
#include <map>
#include <string>

namespace OIS {

class InputManager;
class FactoryCreator;
class Object;
class Keyboard;
class Mouse;
class JoyStick;
class KeyListener;
class MouseListener;
class JoyStickListener;
class Interface;
class ForceFeedback;
class Effect;
class Exception;

// Text keys and values; a key may repeat (one flag per entry).
using ParamList = std::multimap<std::string, std::string>;

enum Type { OISUnknown = 0, OISKeyboard = 1, OISMouse = 2, OISJoyStick = 3 };

// Device type to vendor text.
using DeviceList = std::multimap<Type, std::string>;

enum ComponentType { OIS_Unknown = 0, OIS_Button = 1, OIS_Axis = 2, OIS_Slider = 3, OIS_POV = 4, OIS_Vector3 = 5 };

struct Component {
    explicit Component(ComponentType kind = OIS_Unknown) : cType(kind) {}
    ComponentType cType;
};

struct Button : Component {
    Button() : Component(OIS_Button) {}
    bool pushed = false;
};

// Axis types: the kind of axis (X to Rz) a value comes from; 0 for any other.
enum AxisType : int32_t { AxisX = 48, AxisY = 49, AxisZ = 50, AxisRx = 51, AxisRy = 52, AxisRz = 53 };

struct Axis : Component {
    Axis() : Component(OIS_Axis) {}
    int32_t abs = 0;
    int32_t rel = 0;
    // The mouse: how far the cursor had moved from the window's centre in one capture.
    int32_t centreOffset = 0;
    bool absOnly = false;  // joystick axes report absolute values only
    int32_t axisType = 0;

    void clear() { abs = rel = centreOffset = 0; }
};

struct Vector3 : Component {
    Vector3() : Component(OIS_Vector3) {}
    float x = 0, y = 0, z = 0;
    void clear() { x = y = z = 0; }
};

}  // namespace OIS
