/*
 * Keeps one Player alive across steps: step() creates it when there is none, forwards the turn and
 * destroys it on any result but continue. The block's counts are reset around that turn: the
 * output count before it, so the Player starts with an empty queue, and the input count after it,
 * once the Player has had the commands.
 */
#include "kr_player_runner.h"

#include <exception>

#include "logger/logger.h"
#include "player/player.h"

PlayerRunner::PlayerRunner(ComponentsFactory components, const SettingsView& settings)
    : mComponents(std::move(components)), mSettings(settings)
{
    // The program may build the runner before its player thread runs: the first step binds it.
    mPlayerThread.detach();
}

PlayerRunner::~PlayerRunner() = default;

std::unique_ptr<Player> PlayerRunner::createPlayer(kr_context* context)
{
    // Whatever the factory or the Player's constructor throws ends here as null, which step()
    // turns into KR_PLAYER_STEP_STOP.
    try {
        return std::make_unique<Player>(context, mComponents(), mSettings);
    } catch (const std::exception& exception) {
        KR_LOG(KR_LOG_ERROR, "Failed to create player: %s", exception.what());
    } catch (...) {
        KR_LOG(KR_LOG_ERROR, "Failed to create player: %s", "not a standard exception");
    }
    return nullptr;
}

int PlayerRunner::step(kr_context* context, kr_player_io* io, double delta_seconds, bool* render)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (delta_seconds < 0) {
        KR_LOG(KR_LOG_ERROR, "negative delta_time value(%f) has been ignored.", delta_seconds);
        // Cleared on this path too, or the shell would find the previous step's output commands
        // again.
        io->output_count = 0;
        return KR_PLAYER_STEP_CONTINUE;  // the queued host commands wait for the next step
    }
    io->output_count = 0;

    int result;
    // Checked before a Player is created; one that already exists is destroyed below, because the
    // result is a stop.
    if (io->args.behaviour == KR_BEHAVIOUR_INPUT_PIPE) {
        KR_LOG(KR_LOG_WARNING, "Player has been compiled without KORVANE_HAVE_PIPE support, closing.");
        result = KR_PLAYER_STEP_STOP;
    } else {
        // Also true after a step that ended the core, so stepping again would build a new Player.
        if (!mPlayer) {
            KR_LOG(KR_LOG_INFO, "Creating player");
            mPlayer = createPlayer(context);
        }
        result = mPlayer ? mPlayer->step(context, io, delta_seconds, render) : KR_PLAYER_STEP_STOP;
    }
    if (result != KR_PLAYER_STEP_CONTINUE && mPlayer) {
        KR_LOG(KR_LOG_INFO, "Destroying player");
        mPlayer.reset();
    }
    io->input_count = 0;
    return result;
}
