#pragma once
// The client program: start-up, the play run and shutdown.
//
// Threads: kr_main runs on the process's first thread, which becomes the UI thread.

#include <functional>
#include <string>

class PlayerPlatform;

// What kr_main hands to the desktop and other programs; tests record instead.
struct ShellServices {
    // Opens a web or mail address in the user's programs; false when refused or not started.
    std::function<bool(const std::string& url)> open_url;
    // Starts the configurator with the language and (when not empty) the launch URL; true when
    // it started.
    std::function<bool(const std::string& language, const std::string& launch_url)> start_configurator;
    // The player thread's machine and core; null: the platform context and the core's step.
    PlayerPlatform* platform = nullptr;
    // The single-instance lock and hand-over socket.
    std::string instance_name;
};

// The program's own services.
ShellServices DesktopShellServices();

// Exit code: 0 on every ordinary end (also after handing over to a running client or starting
// the configurator instead), 1 when the command line did not parse, -1 when the main window
// cannot be created.
int kr_main(int argc, const char* const argv[], const ShellServices& services);
