#pragma once
// The states that carry a session from the first connection to the manager to connected media
// streams: ResolveServer (id 0) while the manager looks for a game server and the client waits
// in a queue or for the server to load; ResolveGame (id 1) while the client talks to the game
// server; Initialization (id 2) while the audio, video and input services connect on the
// "Player initialization" thread. The Player opens the links before it asks for these states;
// the states present the progress and react to the messages of their phase.
//
// Threading: the player thread, except the initialization worker (see PlayerStateInitialization).

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "player/service_connector.h"
#include "player/states/abstract_player_state.h"

class ModalMessage;

namespace jx::network::protocol::mc {
class DirectionSpeedTest;
}

class PlayerStateResolveServer final : public AbstractPlayerState {
public:
    // Builds the speed-test state the manager may direct the client to first.
    using SpeedTestStateFactory =
        std::function<std::unique_ptr<AbstractPlayerState>(const jx::network::protocol::mc::DirectionSpeedTest&)>;

    // Without a factory the speed-test direction is left to the Player.
    explicit PlayerStateResolveServer(StateHost* host, SpeedTestStateFactory make_speed_test = {})
        : AbstractPlayerState(host), mMakeSpeedTest(std::move(make_speed_test))
    {
    }

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    // Consumes the speed-test direction, the queue, server-loading, load-complete and
    // loading-profiles notices.
    bool processMessage(kr_context* context, const ThreadMessageBase& message) override;
    PlayerStateId id() const override { return PlayerStateIdResolveServer; }

private:
    void showWaitingModal(kr_context* context, int32_t category, const ModalMessage& message);

    const SpeedTestStateFactory mMakeSpeedTest;
};

class PlayerStateResolveGame final : public AbstractPlayerState {
public:
    explicit PlayerStateResolveGame(StateHost* host) : AbstractPlayerState(host) {}

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    // Consumes nothing: the Player's own PLAYERMSG_PLAY handler moves on.
    PlayerStateId id() const override { return PlayerStateIdResolveGame; }
};

class PlayerStateInitialization final : public AbstractPlayerState {
public:
    // The connector outlives the state.
    PlayerStateInitialization(StateHost* host, ServiceConnector& connector, const StreamEndpoints& endpoints);
    // Stops a pending input connection attempt and waits for the worker.
    ~PlayerStateInitialization() override;

    // Starts the worker, which posts PLAYERMSG_SERVICES_CONNECTED or a critical ErrorMessage.
    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    // Consumes PLAYERMSG_SERVICES_CONNECTED: the running state is next.
    bool processMessage(kr_context* context, const ThreadMessageBase& message) override;
    PlayerStateId id() const override { return PlayerStateIdInitialization; }

    const StreamEndpoints& endpoints() const { return mEndpoints; }

private:
    // The "Player initialization" thread: touches the Player only through the connector and
    // posts into its pool.
    void InitializationThread();
    void InitializationThreadWait();

    ServiceConnector& mConnector;
    const StreamEndpoints mEndpoints;
    std::thread mThread;  // empty until activate
};
