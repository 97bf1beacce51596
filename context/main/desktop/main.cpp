// The korvane program.
#include <memory>

#include "desktop_components.h"
#include "kr_main.h"
#include "kr_player_runner.h"
#include "player/settings_view.h"

int main(int argc, char* argv[])
{
    // Before any player thread exists: the core makes its Player from these.
    kr_player_install_runner(std::make_unique<PlayerRunner>(createDesktopPlayerComponents, environmentSettings()));
    return kr_main(argc, argv, ShellServices());
}
