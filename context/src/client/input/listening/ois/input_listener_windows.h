#pragma once
// The listener of the player window: it asks the library for non-exclusive background access
// to every device of that window, reads the lock keys of the system and reports the mouse as
// both its raw movement and the cursor's movement in the window.
//
// Threads: as AbstractInputListener.

#include "client/input/listening/ois/input_listener_ois.h"
#include "dinput8/dinput8.h"

class InputListenerWindows final : public InputListenerOIS {
public:
    explicit InputListenerWindows(dinput8::HWND window) : window_(window) {}

    void recentreCursor() override;
    uint8_t getLockKeys() override;
    bool mouseMoved(const OIS::MouseEvent& event) override;

protected:
    // Fills the parameter list, then creates the manager and the devices.
    void initialize() override;

private:
    const dinput8::HWND window_;  // the player child window
};
