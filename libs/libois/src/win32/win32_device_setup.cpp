/*
 * Takes a DirectInput device through creation and setup, and acquires it in a separate step.
 * Format, cooperative level and buffer size come first because DirectInput refuses to change them
 * on an acquired device. When a step raises, the unique_ptr releases the half-made device.
 */
#include "win32/win32_device_setup.h"

#include "ois_exception.h"

using namespace dinput8;

namespace OIS {

std::unique_ptr<IDirectInputDevice8> _createBoundDevice(IDirectInput8& directInput, const DeviceSetup& setup)
{
    std::unique_ptr<IDirectInputDevice8> device;
    if (FAILED(directInput.CreateDevice(setup.instance, &device)) || !device)
        OIS_EXCEPT(E_General, setup.createFailed);
    if (FAILED(device->SetDataFormat(setup.format)))
        OIS_EXCEPT(E_General, setup.formatFailed);
    device->SetCooperativeLevel(setup.window, setup.cooperativeFlags);
    if (setup.bufferSize > 0) {
        DIPROPDWORD buffer_size;
        buffer_size.dwData = setup.bufferSize;
        if (FAILED(device->SetProperty(DIPROP_BUFFERSIZE, buffer_size)))
            OIS_EXCEPT(E_General, setup.bufferFailed);
    }
    return device;
}

void _acquireOrRaise(IDirectInputDevice8& device, const char* failed)
{
    const HRESULT acquired = device.Acquire();
    // A normal return therefore does not prove that the device is acquired.
    if (FAILED(acquired) && acquired != DIERR_OTHERAPPHASPRIO)
        OIS_EXCEPT(E_General, failed);
}

}  // namespace OIS
