#pragma once
// The program's Player components: creates every part of a session (the in-player GUI, the
// control session, the analytics thread, the input service, the media services, the session
// start, the drawing parts, the connecting, running, ending, waiting and context-test states)
// and hands them to the Player, with the partner-launch and speed-test states the session start
// asks for. The Player owns what it is handed; the components own the media services, the
// session start and the drawing parts, which the Player's parts reach through them.
//
// Threading: the player thread; the media services state their own threads.

#include <memory>

#include "player/player_components.h"
#include "player/session_start/session_start.h"
#include "player/states/connecting_states.h"
#include "player/states/ending_states.h"

class InPlayerGui;
class MediaServices;
class PlayerDrawingParts;

class DesktopPlayerComponents final : public PlayerComponents,
                                      private SessionStartStates,
                                      private SessionEndingHost {
public:
    // The run-demo listener's port and clock (tests: port 0 and their own clock).
    explicit DesktopPlayerComponents(SessionStart::DemoListener demo = {});
    ~DesktopPlayerComponents() override;

    std::unique_ptr<AbstractInputService> createInputService(StateHost& host) override;
    std::unique_ptr<AbstractGAService> createAnalytics(const SettingsView& settings) override;
    std::unique_ptr<AbstractPlayerSession> createSession(StateHost& host) override;
    void addStepParticipants(StateHost& host, StepParticipants& participants) override;
    std::unique_ptr<AbstractPlayerGUI> createGui(StateHost& host) override;

    void startSession(StateHost& host, kr_player_io& io) override;
    void reconnectManager(StateHost& player_host, const std::string& host, uint16_t port,
                          const std::string& token) override;
    bool handleSessionMessage(StateHost& host, kr_context* context, const ThreadMessageBase& message) override;
    bool isRunDemo() const override;

    std::unique_ptr<AbstractPlayerState> createFinalizationState(
        StateHost& host, const std::string& title, int32_t code, const std::string& text, uint32_t message_type,
        std::shared_ptr<const google::protobuf::Message> server_message) override;
    std::unique_ptr<AbstractPlayerState> createErrorState(StateHost& host, const std::string& title, int32_t code,
                                                          const std::string& text) override;
    std::unique_ptr<AbstractPlayerState> createRunningState(StateHost& host) override;
    std::unique_ptr<GameControllerHost> createGameControllerHost(StateHost& host) override;
    std::unique_ptr<AbstractPlayerState> createWaitForInputDevicesState(StateHost& host, kr_context* context,
                                                                        kr_player_io& io) override;

private:
    // SessionStartStates
    std::unique_ptr<AbstractPlayerState> contextTestState(StateHost& host) override;
    std::unique_ptr<AbstractPlayerState> speedTestState(
        StateHost& host, const jx::network::protocol::mc::DirectionSpeedTest& direction) override;
    std::unique_ptr<AbstractPlayerState> partnerLaunchState(StateHost& host, const std::string& api_base,
                                                            const kr_args& args) override;
    // SessionEndingHost
    void restartFromManager() override;
    SessionEndingHost& ending() { return *this; }

    // The error state for a screen asked for before the in-player GUI exists (after logging which).
    std::unique_ptr<AbstractPlayerState> stateWithoutGui(StateHost& host, const char* what);

    const SessionStart::DemoListener mDemoListener;
    StateHost* mHost = nullptr;  // the Player these components were handed to
    InPlayerGui* mGui = nullptr;  // owned by the Player from its first step
    // Created with the input service, which the Player owns and which outlives their use: the
    // Player's parts are destroyed before the components.
    std::shared_ptr<PlayerDrawingParts> mDrawing;
    std::unique_ptr<MediaServices> mMedia;
    std::unique_ptr<SessionStart> mSessionStart;  // uses mMedia and this object's states
};
