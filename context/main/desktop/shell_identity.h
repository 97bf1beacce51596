#pragma once
// How the client names itself to the service, the user and the other programs.

#include <cstdint>

#include "common/version.h"

// The service knows this client family by this id and build.
constexpr const char* kSoftwareId = "windows-desktop";
constexpr uint16_t kBuildNumber = 59851;
constexpr uint16_t kInterfaceVersion[4] = {1, 4, 1, 47};
// The version as the status line shows it.
constexpr const char* kShellVersion = kr_version::kVersionNumber;
// The single-instance lock and hand-over socket of the client (one per user).
constexpr const char* kInstanceName = "korvane-6692aec8-6587-47e0-b246-4d0b56f17e9e";
// Beside the executable.
constexpr const char* kConfiguratorProgram = "korvane_configurator";
constexpr const char* kCrashHandlerProgram = "crashpad_handler";
