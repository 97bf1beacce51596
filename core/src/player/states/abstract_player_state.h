#pragma once
// The player's state machine: exactly one state is current at a time; it decides what the GUI
// shows, what GUI commands and thread messages mean and which state comes next. A state asks
// for a change only through StateHost::setNextState; the Player applies it at the end of its
// message drain, outside the pool's lock.
// Every operation runs on the player thread. A state that owns a worker thread joins it in
// deactivate or its destructor, never in a message handler (see Player::processState).

#include <cstdint>

#include "common/thread_checker.h"

struct kr_context;
struct kr_input_devices;
struct kr_input_state;
struct kr_player_command;
struct kr_player_io;
class StateHost;
class ThreadMessageBase;

enum PlayerStateId : int32_t {
    PlayerStateIdResolveServer = 0,
    PlayerStateIdResolveGame = 1,
    PlayerStateIdInitialization = 2,
    PlayerStateIdRunning = 5,
    PlayerStateIdFinalization = 7,
    PlayerStateIdError = 8,
    PlayerStateIdRating = 9,
    PlayerStateIdRatingDone = 10,
    PlayerStateIdSpeedTest = 11,
    PlayerStateIdContextTest = 12,
    PlayerStateIdTrialTime = 15,
    PlayerStateIdWaitForInputDevices = 16,
    PlayerStateIdGameTime = 17,
    PlayerStateIdSubscriptionLimit = 18,
    PlayerStateIdSubscriptionExpired = 19,
    PlayerStateIdLumsel = 20,
    PlayerStateIdSubscriptionHotkey = 21,
};

// Built afresh by the Player at every switch and handed to activate and deactivate.
struct PlayerStateContext {
    StateHost* host;
    kr_context* context;
    kr_player_io* io;
    kr_input_state* input_state;      // inside io
    kr_input_devices* input_devices;  // inside io
    double delta_seconds;
};

class AbstractPlayerState {
public:
    explicit AbstractPlayerState(StateHost* host) : mHost(host) {}
    virtual ~AbstractPlayerState() = default;

    virtual void activate(const PlayerStateContext& context) = 0;
    virtual void deactivate(const PlayerStateContext& context) = 0;
    // A GUI command id.
    virtual void processCommand(int32_t /*command*/) {}
    // Sees every host command before the Player handles it; the result is not used.
    virtual bool processPlayerCommand(const kr_player_command& /*command*/, kr_player_io& /*io*/) { return false; }
    // True when the state consumed the message; otherwise the Player handles it. Runs with the
    // Player's pool locked.
    virtual bool processMessage(kr_context* /*context*/, const ThreadMessageBase& /*message*/) { return false; }
    virtual PlayerStateId id() const = 0;

protected:
    StateHost* mHost;  // the Player; outlives every state
    // The player thread, which builds every state: a state checks its own handlers on it
    // (KR_CHECK_THREAD(mPlayerThread)).
    ThreadChecker mPlayerThread;
};
