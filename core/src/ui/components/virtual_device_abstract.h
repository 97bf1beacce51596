#pragma once
// VirtualDeviceAbstract: something on screen that takes the input snapshot before the game
// does (the GUI, the gamepad-driven mouse and keyboard). processInput answers whether the
// snapshot was consumed; emulate may write emulated events into it.
// The operations carry "Device" in their names so that a class that is also an
// AbstractComponent (PlayerGUI) keeps the two active flags apart.
// Player thread only.

struct kr_input_state;

class VirtualDeviceAbstract {
public:
    virtual ~VirtualDeviceAbstract() = default;

    virtual void activateDevice() { device_active_ = true; }
    virtual void deactivateDevice() { device_active_ = false; }
    virtual bool isDeviceActive() const { return device_active_; }
    virtual bool processInput(const kr_input_state& state) = 0;
    virtual void emulate(kr_input_state& state, double dt) = 0;

private:
    bool device_active_ = false;
};
