// The korvane program.
#include <memory>
#include <string>

#include "desktop/command_line_mask.h"
#include "desktop/program_arguments.h"
#include "desktop_components.h"
#include "kr_main.h"
#include "kr_player_runner.h"
#include "player/settings_view.h"

int main(int argc, char* argv[])
{
    // First of all: the browser's start is the only moment other users can see the credentials.
    ProgramArguments arguments(argc, argv, ScrubCredentials);
    // The updater and the configurator start the client again with the launch URL in the
    // environment and nothing on the command line.
    const std::string handed_launch_url = TakeHandedLaunchUrl();
    if (!handed_launch_url.empty() && arguments.count() == 1)
        arguments.add(handed_launch_url);

    // Before any player thread exists: the core makes its Player from these.
    kr_player_install_runner(std::make_unique<PlayerRunner>(createDesktopPlayerComponents, environmentSettings()));
    const int exit_code = kr_main(arguments.count(), arguments.values(), ShellServices());
    // The player thread has ended.
    kr_player_install_runner(nullptr);
    return exit_code;
}
