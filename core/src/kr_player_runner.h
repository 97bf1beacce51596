#pragma once
// The core's one Player and what it is built from. The program hands over, once and before the
// first step, the factory of the Player's components and the settings view
// (kr_player_install_runner); kr_player_step then runs that runner. A test creates its own
// runners with its own fakes and steps them directly, without the process-wide one.
//
// Threading: the player thread only (the thread that steps).

#include <functional>
#include <memory>

#include "common/thread_checker.h"
#include "kr_player_step.h"

class Player;
class PlayerComponents;
class SettingsView;

class PlayerRunner {
public:
    // Called for every Player the runner creates.
    using ComponentsFactory = std::function<std::unique_ptr<PlayerComponents>()>;

    // The settings view outlives the runner.
    PlayerRunner(ComponentsFactory components, const SettingsView& settings);
    // Destroys a Player that is left.
    ~PlayerRunner();
    PlayerRunner(const PlayerRunner&) = delete;
    PlayerRunner& operator=(const PlayerRunner&) = delete;

    // One turn of the core, as kr_player_step: creates the Player on the first call, runs its
    // step and destroys it when the step ends the core. Never throws.
    int step(kr_context* context, kr_player_io* io, double delta_seconds, bool* render);

    // The current Player; null before the first step and after the one that ended the core.
    Player* player() const { return mPlayer.get(); }

private:
    std::unique_ptr<Player> createPlayer(kr_context* context);

    ThreadChecker mPlayerThread;  // the thread of the first step
    const ComponentsFactory mComponents;
    const SettingsView& mSettings;
    std::unique_ptr<Player> mPlayer;
};

// The program's hand-over: kr_player_step runs this runner from now on. Returns the runner it
// replaces (null when none was installed), so that a caller can put it back. Player thread,
// between steps. An installed runner is ended only by installing another (or null): the
// program takes it back once its player thread has ended.
std::unique_ptr<PlayerRunner> kr_player_install_runner(std::unique_ptr<PlayerRunner> runner);
