#pragma once
// How the keyboard, the mouse and the joysticks bind their DirectInput device: create it, set
// its data format, ask for the cooperative level (a refusal leaves the device's default, which
// still works, so it is not an error) and size its buffer. Each device raises its own texts.

#include <memory>

#include "dinput8/dinput8.h"

namespace OIS {

struct DeviceSetup {
    dinput8::GUID instance;
    dinput8::DataFormat format;
    dinput8::HWND window;
    dinput8::DWORD cooperativeFlags;
    dinput8::DWORD bufferSize;  // 0: no buffer
    // E_General texts for a failed step.
    const char* createFailed;
    const char* formatFailed;
    const char* bufferFailed;
};

std::unique_ptr<dinput8::IDirectInputDevice8> _createBoundDevice(dinput8::IDirectInput8& directInput,
                                                                 const DeviceSetup& setup);

// Acquires the device; only access denied (another window has the foreground) is tolerated.
void _acquireOrRaise(dinput8::IDirectInputDevice8& device, const char* failed);

}  // namespace OIS
