/*
 * Translates the presence flags of the local devices into the protocol's device list. Each device
 * is added first, and its objects are then attached through the reference that add_device returns.
 * Mouse and keyboard are written unconditionally, while gamepads depend on their flags.
 */
#include "input/device_list.h"

namespace cs = jx::network::protocol::cs;

namespace {

constexpr int32_t kMouseId = 0;
constexpr int32_t kKeyboardId = 10;
// The id is this base plus the gamepad's slot, not a running count. A pad in slot 2 gets id 22
// even when slots 0 and 1 are empty, so its id does not depend on the other pads.
constexpr int32_t kFirstGamepadId = 20;

void add_object(cs::Device& device, cs::ObjectType type, const char* name)
{
    cs::DeviceObject* object = device.add_object();
    object->set_type(type);
    object->set_name(name);
}

// The list owns the new device, so the returned reference must not outlive it.
cs::Device& add_device(cs::Devices& list, int32_t id, cs::DeviceType type, const char* name)
{
    cs::Device* device = list.add_device();
    device->set_id(id);
    device->set_type(type);
    device->set_name(name);
    return *device;
}

}  // namespace

cs::Devices build_device_list(const kr_input_devices& devices)
{
    cs::Devices list;
    cs::Device& mouse = add_device(list, kMouseId, cs::Mouse, "mouse");
    add_object(mouse, cs::RxAxis, "RxAxis");
    add_object(mouse, cs::RyAxis, "RyAxis");
    add_object(mouse, cs::RzAxis, "RzAxis");
    for (const char* button : {"Button1", "Button2", "Button3", "Button4", "Button5", "Button6", "Button7"})
        add_object(mouse, cs::Button, button);
    // The keyboard is announced without objects, so the returned reference is not needed.
    add_device(list, kKeyboardId, cs::Keyboard, "keyboard");

    static const char* const kButtons[] = {"A",  "B",  "X",      "Y",     "LB",         "RB",         "LT",
                                           "RT", "Select", "Start", "Thumb Left", "Thumb Right", "Menu"};
    // The two axis arrays run in parallel and are indexed by the position in pad.axes: position 3
    // gives RxAxis with the name "RX". A change to one needs the same change in the other.
    static const cs::ObjectType kAxisTypes[] = {cs::XAxis, cs::YAxis, cs::ZAxis, cs::RxAxis, cs::RyAxis, cs::RzAxis};
    static const char* const kAxisNames[] = {"X", "Y", "Z", "RX", "RY", "RZ"};
    for (uint32_t g = 0; g < KR_INPUT_GAMEPAD_COUNT; ++g) {
        const kr_gamepad_device& pad = devices.gamepads[g];
        if (pad.present != 1)
            continue;
        cs::Device& device = add_device(list, kFirstGamepadId + static_cast<int32_t>(g), cs::Gamepad, "Gamepad");
        if (pad.pov == 1)
            add_object(device, cs::POV, "POV");
        // Each present pad gets the full set of buttons; only the hat and the axes are checked
        // against flags of their own.
        for (const char* button : kButtons)
            add_object(device, cs::Button, button);
        for (uint32_t axis = 0; axis < KR_INPUT_GAMEPAD_AXIS_COUNT; ++axis)
            if (pad.axes[axis] == 1)
                add_object(device, kAxisTypes[axis], kAxisNames[axis]);
    }
    return list;
}
