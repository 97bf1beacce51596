#pragma once
// How a session starts and is directed: the start of each launch behaviour, the manager link's
// opening and re-opening, the run-demo launch (a local websocket waits for the service's page
// to send the launch text), the partner launch's command line, the manager's direction to a
// game server (PLAYERMSG_DIRECTION_PLAY) and the game server's stream ports (PLAYERMSG_PLAY).
// The Player's components own it and hand it the Player (a StateHost) with each call.
//
// Threading: the player thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "player/service_connector.h"
#include "player/step_participants.h"
#include "websocket/websocket_server.h"

struct kr_args;
struct kr_context;
struct kr_player_io;
struct kr_system_info_pair;
class AbstractPlayerState;
class StateHost;
class ThreadMessageBase;

namespace jx::network::protocol::mc {
class DirectionSpeedTest;
}
namespace jx::network::protocol::sc {
class Play;
}

// The media streams a game server's stream ports (SC_PLAY, SC_RECONNECT_STREAMS) name on its host.
StreamEndpoints streamEndpointsOf(const jx::network::protocol::sc::Play& play, const std::string& host);

// The states a session start asks for that are built elsewhere.
class SessionStartStates {
public:
    virtual ~SessionStartStates() = default;
    // Launch behaviour 6: the context test's information screens.
    virtual std::unique_ptr<AbstractPlayerState> contextTestState(StateHost& host) = 0;
    // The manager's direction to measure the connection first.
    virtual std::unique_ptr<AbstractPlayerState> speedTestState(
        StateHost& host, const jx::network::protocol::mc::DirectionSpeedTest& direction) = 0;
    // Launch behaviour 7: the partner game-centre launch. The play request carries the partner's
    // user, union person, auth token and play configuration, so the state gets the whole
    // start-up arguments.
    virtual std::unique_ptr<AbstractPlayerState> partnerLaunchState(StateHost& host, const std::string& api_base,
                                                                    const kr_args& args) = 0;
};

class SessionStart {
public:
    // Where the run-demo launch listens and the clock of its 60 s wait (tests: port 0 and their
    // own clock).
    struct DemoListener {
        uint16_t port = websocket_server::kDefaultPort;
        websocket_server::Clock clock = std::chrono::steady_clock::now;
    };

    // What the manager link opens with.
    struct ManagerLogin {
        std::string host;
        uint16_t port = 0;
        uint32_t game_id = 0;
        std::string login;
        std::string password;  // never logged
        std::string token;     // never logged
        std::string partner_game_center_game_id;
        std::string partner_remote_params;
    };

    // The connector and the states outlive the session start.
    SessionStart(ServiceConnector& services, SessionStartStates& states);
    SessionStart(ServiceConnector& services, SessionStartStates& states, DemoListener demo);
    ~SessionStart();
    SessionStart(const SessionStart&) = delete;
    SessionStart& operator=(const SessionStart&) = delete;

    // A known launch behaviour (1, 2, 3, 6, 7, 8): opens what it needs and requests the first
    // state. Throws std::runtime_error when the run-demo listener cannot be created.
    void startSession(StateHost& host, kr_player_io& io);
    // Next state ResolveServer, then the manager link opens with these values.
    void connectManager(StateHost& host, const ManagerLogin& login);
    // M_RECONNECT: the media services and every control link close, then the manager link opens
    // at the new address with the new token and the game, login and password the session kept.
    void reconnectManager(StateHost& host, const std::string& manager_host, uint16_t port, const std::string& token);
    // The error screen's retry: everything closes and the session starts again at the manager
    // it was opened with.
    void restartFromManager(StateHost& host);
    // PLAYERMSG_DIRECTION_PLAY, PLAYERMSG_PLAY and PLAYERMSG_START_AFTER_LUMSEL; true when handled.
    bool handleMessage(StateHost& host, kr_context* context, const ThreadMessageBase& message);
    // Every step while the run-demo listener exists: a received launch text opens the manager
    // link, 60 s of silence opens the service's game page and ends the session.
    void pollDemo(StateHost& host, kr_player_io& io);

    bool isDemo() const { return mDemo; }
    // The run-demo listener's port; 0 when none listens.
    uint16_t demoListenerPort() const { return mDemoServer ? mDemoServer->port() : 0; }

private:
    void onDirectionPlay(StateHost& host, kr_context* context, const ThreadMessageBase& message);
    void onPlay(StateHost& host, kr_context* context, const ThreadMessageBase& message);
    void onStartAfterPartnerLaunch(StateHost& host, const ThreadMessageBase& message);
    // Parses a launch text as the program's single argument into the I/O block's arguments;
    // false (logged, and the error screen with code 256 requested) when it does not parse or
    // asks for the demo launch again.
    bool parseLaunchText(StateHost& host, const std::string& text);
    std::unique_ptr<AbstractPlayerState> resolveServerState(StateHost& host);

    ServiceConnector& mServices;
    SessionStartStates& mStates;
    const DemoListener mDemoListener;
    std::unique_ptr<websocket_server> mDemoServer;  // only while the run-demo launch waits
    bool mDemo = false;
    kr_player_io* mIo = nullptr;  // the start-up block, kept for the launch texts' parse
    std::string mPartnerGameCenterGameId;
    std::string mPartnerRemoteParams;
};

// The run-demo launch's turn in the step (StepStage::DemoPoll).
class DemoLaunchPoll final : public StepParticipant {
public:
    DemoLaunchPoll(SessionStart& start, StateHost& host) : mStart(start), mHost(host) {}
    void step(const StepContext& step) override { mStart.pollDemo(mHost, *step.io); }

private:
    SessionStart& mStart;
    StateHost& mHost;
};
