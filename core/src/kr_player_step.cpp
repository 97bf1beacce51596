#include "kr_player_step.h"

#include <exception>
#include <memory>

#include "logger/logger.h"
#include "player/player.h"

namespace {

// The process's one Player. Only kr_player_step touches it, on the player thread.
std::unique_ptr<Player> g_player;

std::unique_ptr<Player> create_player(kr_context* context)
{
    try {
        return std::make_unique<Player>(context, createPlayerComponents());
    } catch (const std::exception& exception) {
        KR_LOG(KR_LOG_ERROR, "Failed to create player: %s", exception.what());
    } catch (...) {
        KR_LOG(KR_LOG_ERROR, "Failed to create player: %s", "not a standard exception");
    }
    return nullptr;
}

}  // namespace

int kr_player_step(kr_context* context, kr_player_io* io, double delta_seconds, bool* render)
{
    if (delta_seconds < 0) {
        KR_LOG(KR_LOG_ERROR, "negative delta_time value(%f) has been ignored.", delta_seconds);
        io->output_count = 0;
        return KR_PLAYER_STEP_CONTINUE;  // the queued host commands wait for the next step
    }
    io->output_count = 0;

    int result;
    if (io->args.behaviour == KR_BEHAVIOUR_INPUT_PIPE) {
        KR_LOG(KR_LOG_WARNING, "Player has been compiled without KORVANE_HAVE_PIPE support, closing.");
        result = KR_PLAYER_STEP_STOP;
    } else {
        if (!g_player) {
            KR_LOG(KR_LOG_INFO, "Creating player");
            g_player = create_player(context);
        }
        result = g_player ? g_player->step(context, io, delta_seconds, render) : KR_PLAYER_STEP_STOP;
    }
    if (result != KR_PLAYER_STEP_CONTINUE && g_player) {
        KR_LOG(KR_LOG_INFO, "Destroying player");
        g_player.reset();
    }
    io->input_count = 0;
    return result;
}
