#pragma once
// The one WMI query the input device library makes: the device ids of the plug-and-play
// entities ("Win32_PNPEntity", property "DeviceID"). On Linux the list is built from SDL's
// joysticks in device order: "HID\VID_vvvv&PID_pppp&IG_00\n" for a game controller (the
// "IG_" marks an XInput pad, as the system writes it) and "HID\VID_vvvv&PID_pppp\n" for any
// other joystick, vvvv and pppp the USB ids in upper-case hexadecimal and n the device index.
//
// Threads: any thread.

#include <string>
#include <vector>

namespace wmi {

struct PnpEntity {
    std::string DeviceID;
};

std::vector<PnpEntity> QueryPnpEntities();

}  // namespace wmi
