#pragma once
// The on-screen mouse: while open, the gamepads' sticks move the pointer, the triggers' axes
// turn the wheel and buttons 0 and 1 are the mouse buttons; the physical mouse has no effect.
// It works on the step's input snapshot before the input service turns it into events.
//
// processInput only answers whether the snapshot is taken; emulate both consumes the gamepad
// input and writes the mouse events, because the snapshot interface hands processInput a
// read-only snapshot. The Player calls them back to back, so the order of the devices' work
// is the same.
// Player thread only.

#include <cstdint>

#include "ui/components/virtual_device_abstract.h"

class VirtualDeviceMouse final : public VirtualDeviceAbstract {
public:
    // A stick within this distance of its centre stands still.
    static constexpr int32_t kDeadZone = 4096;

    // Opens at rest: no speed, nothing accumulated.
    void activateDevice() override;
    bool processInput(const kr_input_state& state) override;
    void emulate(kr_input_state& state, double dt) override;

    int32_t horizontalSpeed() const { return horizontal_speed_; }
    int32_t verticalSpeed() const { return vertical_speed_; }
    int32_t wheelSpeed() const { return wheel_speed_; }

private:
    void takeGamepads(kr_input_state& state);
    void move(kr_input_state& state, double dt);

    int32_t horizontal_speed_ = 0;
    int32_t vertical_speed_ = 0;
    int32_t wheel_speed_ = 0;
    double horizontal_accumulator_ = 0.0;
    double vertical_accumulator_ = 0.0;
    double wheel_accumulator_ = 0.0;
    double acceleration_time_ = 0.0;  // seconds the pointer has been moving, up to 1
};
