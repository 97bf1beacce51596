#include "kr_player_step.h"

#include <memory>

#include "kr_player_runner.h"
#include "logger/logger.h"

namespace {

// The runner the program installed. Only kr_player_step and the installer touch it, on the
// player thread. Not an owner that static destruction ends: exit() from another thread (Xlib's
// when a display goes, a library's) must not free the Player under a running step.
PlayerRunner* g_runner = nullptr;

}  // namespace

std::unique_ptr<PlayerRunner> kr_player_install_runner(std::unique_ptr<PlayerRunner> runner)
{
    std::unique_ptr<PlayerRunner> replaced(g_runner);
    g_runner = runner.release();
    return replaced;
}

int kr_player_step(kr_context* context, kr_player_io* io, double delta_seconds, bool* render)
{
    if (!g_runner) {
        KR_LOG(KR_LOG_ERROR, "kr_player_step called before the program installed the player runner");
        io->output_count = 0;
        io->input_count = 0;
        return KR_PLAYER_STEP_STOP;
    }
    return g_runner->step(context, io, delta_seconds, render);
}
