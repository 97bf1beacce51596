#pragma once
// The client program: start-up, the play run and shutdown.
//
// Threads: kr_main runs on the process's first thread, which becomes the UI thread.

#include <functional>
#include <memory>
#include <string>

#include "common/crash_reporter.h"
#include "services/system_info.h"

class PlayerPlatform;
class ShellActions;

// What kr_main works with; each left empty is the program's own. Tests put recorders in.
struct ShellServices {
    // The hand-overs to other programs and the machine checks (DesktopShellActions).
    ShellActions* actions = nullptr;
    // The player thread's machine and core (the platform context and the core's step).
    PlayerPlatform* platform = nullptr;
    // The single-instance lock and hand-over socket (the client's own name).
    std::string instance_name;
    // The system information for the service (gathered from the machine).
    std::function<desktop::SystemInfoPairs()> gather_system_info;
    // Starts crash reporting with the settings in force (the crash-report handler next to the
    // program); null when it cannot be made.
    std::function<std::unique_ptr<CrashReporter>(const CrashReporter::Settings&, const char* session_id)>
        start_crash_reporting;
};

// Exit code: 0 on every ordinary end (also after handing over to a running client or starting
// the configurator instead), 1 when the command line did not parse, -1 when the main window
// cannot be created.
int kr_main(int argc, const char* const argv[], const ShellServices& services);
