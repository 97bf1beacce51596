/*
 * Wires a session's parts together and answers the game controller's requests by switching Player
 * states or calling the media, drawing and GUI parts. createInputService has to run first: it
 * fills mHost, mDrawing, mMedia and mSessionStart, which most other methods dereference without a
 * check. createGui fills mGui later, so code that needs the GUI tests that pointer and otherwise
 * does nothing or yields an error state. Session start and session ending call back into this
 * object through its two private interfaces.
 */
#include "desktop_player_components.h"

#include "ga/ga_service.h"
#include "kr_player_step.h"
#include "input/state_host_input_service_host.h"
#include "logger/logger.h"
#include "player/behavior_exception.h"
#include "player/connections/player_session.h"
#include "player/in_player_gui.h"
#include "player/media/media_services.h"
#include "player/state_host.h"
#include "player/states/context_test_state.h"
#include "player/states/partner_launch_state.h"
#include "player/states/rating_states.h"
#include "player/states/running_state.h"
#include "player/states/service_time_states.h"
#include "player/states/speed_test_state.h"
#include "player/states/wait_for_input_devices_state.h"
#include "player/step/player_drawing_parts.h"
#include "network.pb.h"
#include "network.server-client.pb.h"
#include "ui/gui_texts.h"

namespace {

// What the game controller's messages ask of the Player, answered by the Player (through its
// StateHost), the drawing parts' countdown and the in-player GUI's badge. Player thread, except
// reconnectInputService (the controller's reconnect thread).
class DesktopGameControllerHost final : public GameControllerHost {
public:
    // The GUI exists from the Player's first step on; until then the badge shows nothing.
    DesktopGameControllerHost(StateHost& host, PlayerDrawingParts& drawing, InPlayerGui* const& gui,
                              const SessionStart& start, MediaServices& media)
        : mHost(host), mDrawing(drawing), mGui(gui), mStart(start), mMedia(media)
    {
    }

    void disconnectServices(bool full) override { mHost.disconnectServices(full); }
    void showClosing() override
    {
        if (mGui)
            mGui->showLoader(0, mGui->text(static_cast<int32_t>(GUIText::PROG_GOODBYE)));
    }
    void setTimerEnabled(bool enabled) override { mDrawing.countdown().setTimerEnabled(enabled); }
    void setTimeLeft(int32_t seconds) override { mDrawing.countdown().setTimeLeft(seconds); }
    // Zero stands both for no time left and for a GUI that has not been created yet.
    int32_t remainingTimeShown() const override { return mGui ? mGui->remainingSeconds() : 0; }
    void setShowRemainingTime(bool show) override
    {
        if (mGui)
            mGui->setShowRemainingTime(show);
    }
    void navigateToUrl(const std::string& url) override { mHost.navigateToUrl(url); }
    bool isRunDemo() const override { return mStart.isDemo(); }
    void showRatingDone() override { mHost.setNextState(std::make_unique<PlayerStateRatingDone>(&mHost)); }
    void reconnectStreams(const jx::network::protocol::sc::Play& play) override
    {
        // The endpoints combine the Play message with the game server host of the current session,
        // so a session must exist when this is called.
        mHost.setNextState(std::make_unique<PlayerStateInitialization>(
            &mHost, mMedia, streamEndpointsOf(play, mHost.session().gameServerHost())));
    }
    void showServiceNotice(uint32_t message_type, std::shared_ptr<const google::protobuf::Message> message) override
    {
        namespace sc = jx::network::protocol::sc;
        namespace protocol = jx::network::protocol;
        // The type number alone picks the state and the message class. SC_TRIAL_TIME_FINISHED, for
        // example, reads the message as TrialTimeFinish and queues PlayerStateTrialTime. An
        // unlisted type is logged and leaves the next state untouched.
        switch (message_type) {
        case protocol::SC_GAME_PLAY_END:
            return showNotice<PlayerStateGameTime, sc::GamePlayEnd>(*message);
        case protocol::SC_TRIAL_TIME_FINISHED:
            return showNotice<PlayerStateTrialTime, sc::TrialTimeFinish>(*message);
        case protocol::SC_SUBSCRIPTION_LIMIT_TIME_EXPIRED:
            return showNotice<PlayerStateSubscriptionLimit, sc::SubscriptionLimitTimeExpired>(*message);
        case protocol::SC_SUBSCRIPTION_EXPIRED:
            return showNotice<PlayerStateSubscriptionExpired, sc::SubscriptionExpired>(*message);
        default:
            KR_LOG(KR_LOG_ERROR, "No service notice for message type %u", message_type);
        }
    }
    std::string gameServerHost() const override { return mHost.session().gameServerHost(); }
    void reconnectInputService(const std::string& host, uint16_t port, int32_t token) override
    {
        // Goes to the media services alone, so the reconnect thread touches neither the state host
        // nor the GUI pointer.
        mMedia.reconnectInput(host, port, token);
    }

private:
    template <class State, class Message>
    void showNotice(const google::protobuf::Message& message)
    {
        // The cast is unchecked: the caller must pair Message with the real type of the object. A
        // new case in showServiceNotice has to keep number, state and message class matching.
        mHost.setNextState(std::make_unique<State>(&mHost, static_cast<const Message&>(message)));
    }

    StateHost& mHost;
    PlayerDrawingParts& mDrawing;
    InPlayerGui* const& mGui;  // the components' pointer, set at the first step
    const SessionStart& mStart;
    MediaServices& mMedia;
};

}  // namespace

// The listener settings are only stored here; createInputService passes them on when it makes the
// SessionStart.
DesktopPlayerComponents::DesktopPlayerComponents(SessionStart::DemoListener demo) : mDemoListener(std::move(demo)) {}

// Defined here because the header only forward-declares MediaServices, and unique_ptr needs the
// complete type to delete it. Members die in reverse order of declaration: mSessionStart goes
// before the mMedia it uses, and mMedia before mDrawing.
DesktopPlayerComponents::~DesktopPlayerComponents() = default;

std::unique_ptr<AbstractInputService> DesktopPlayerComponents::createInputService(StateHost& host)
{
    // The first call while the Player is constructed: the parts that serve the session's
    // streams and draw its pictures are created with the input service they use.
    mHost = &host;
    // Creation follows the dependencies: the media services need both the input service and the
    // drawing parts' picture facts, and the session start needs the media services.
    std::unique_ptr<AbstractInputService> input = createPlayerInputService(host);
    mDrawing = PlayerDrawingParts::create(host);
    mMedia = std::make_unique<MediaServices>(host, *input, mDrawing->pictureFacts());
    // The base is private, so the conversion has to happen inside this class; make_unique could
    // not do it from the derived type.
    SessionStartStates& states = *this;
    mSessionStart = std::make_unique<SessionStart>(*mMedia, states, mDemoListener);
    // Returning the pointer moves ownership, not the object, so the reference given to mMedia
    // still points at the same input service.
    return input;
}

std::unique_ptr<AbstractGAService> DesktopPlayerComponents::createAnalytics(const SettingsView& settings)
{
    return std::make_unique<GAServiceThread>(settings.text(KR_ENV_SERVICE_ANALYTICS_URL));
}

std::unique_ptr<AbstractPlayerSession> DesktopPlayerComponents::createSession(StateHost& host)
{
    return std::make_unique<PlayerSession>(&host, host.connectionManager());
}

std::unique_ptr<GameControllerHost> DesktopPlayerComponents::createGameControllerHost(StateHost& host)
{
    // mGui is passed as a reference to the member, not as a copy of its value: a host made before
    // createGui sees the GUI as soon as it is set.
    return std::make_unique<DesktopGameControllerHost>(host, *mDrawing, mGui, *mSessionStart, *mMedia);
}

void DesktopPlayerComponents::addStepParticipants(StateHost& host, StepParticipants& participants)
{
    // Relies on the session start, media services and drawing parts from createInputService. The
    // drawing parts register their own turns.
    participants.add(StepStage::DemoPoll, std::make_unique<DemoLaunchPoll>(*mSessionStart, host));
    participants.add(StepStage::MediaServices, std::make_unique<MediaServicesTurn>(*mMedia));
    mDrawing->addTurnsTo(participants);
}

std::unique_ptr<AbstractPlayerGUI> DesktopPlayerComponents::createGui(StateHost&)
{
    auto gui = std::make_unique<InPlayerGui>();
    // Taken before ownership leaves with the return value. The pointer is not cleared here when
    // the GUI is destroyed, so it may be used only while the Player keeps the GUI.
    mGui = gui.get();
    return gui;
}

void DesktopPlayerComponents::startSession(StateHost& host, kr_player_io& io)
{
    mSessionStart->startSession(host, io);
}

void DesktopPlayerComponents::reconnectManager(StateHost& player_host, const std::string& host, uint16_t port,
                                               const std::string& token)
{
    mSessionStart->reconnectManager(player_host, host, port, token);
}

bool DesktopPlayerComponents::handleSessionMessage(StateHost& host, kr_context* context,
                                                   const ThreadMessageBase& message)
{
    // The result is the session start's own answer, passed through unchanged.
    return mSessionStart->handleMessage(host, context, message);
}

std::unique_ptr<AbstractPlayerState> DesktopPlayerComponents::createFinalizationState(
    StateHost& host, const std::string& title, int32_t code, const std::string& text, uint32_t message_type,
    std::shared_ptr<const google::protobuf::Message> server_message)
{
    // ending() hands over this object as the SessionEndingHost, so a restart asked for by the
    // ending state arrives in restartFromManager.
    return std::make_unique<PlayerStateFinalization>(&host, ending(), title, code, text, message_type,
                                                     std::move(server_message));
}

std::unique_ptr<AbstractPlayerState> DesktopPlayerComponents::createErrorState(StateHost& host,
                                                                               const std::string& title,
                                                                               int32_t code, const std::string& text)
{
    // Same ending host as the finalization state, but with the default message type and no server
    // message, since the error does not come from one.
    return std::make_unique<PlayerStateError>(&host, ending(), title, code, text, BehaviorException::kDefaultMessageType,
                                              nullptr);
}

std::unique_ptr<AbstractPlayerState> DesktopPlayerComponents::createRunningState(StateHost& host)
{
    return std::make_unique<PlayerStateRunning>(&host);
}

std::unique_ptr<AbstractPlayerState> DesktopPlayerComponents::createWaitForInputDevicesState(StateHost& host,
                                                                                             kr_context*,
                                                                                             kr_player_io& io)
{
    // The state takes a reference into the GUI, so a missing GUI must be caught before the
    // dereference below.
    if (!mGui)
        return stateWithoutGui(host, "the input-device wait");
    return std::make_unique<PlayerStateWaitForInputDevices>(&host, mGui->gui(), io.args);
}

std::unique_ptr<AbstractPlayerState> DesktopPlayerComponents::contextTestState(StateHost& host)
{
    if (!mGui)
        return stateWithoutGui(host, "the context test");
    return std::make_unique<PlayerStateContextTest>(&host, *mGui);
}

std::unique_ptr<AbstractPlayerState> DesktopPlayerComponents::speedTestState(
    StateHost& host, const jx::network::protocol::mc::DirectionSpeedTest& direction)
{
    // The protocol message is converted first, so the state works with a SpeedTestDirection
    // instead of the protobuf type.
    return std::make_unique<PlayerStateSpeedTest>(&host, SpeedTestDirection::fromMessage(direction));
}

std::unique_ptr<AbstractPlayerState> DesktopPlayerComponents::partnerLaunchState(StateHost& host,
                                                                                 const std::string& api_base,
                                                                                 const kr_args& args)
{
    // The partner fields are picked out of the arguments here; the language travels separately.
    return std::make_unique<player_state_lumsel>(&host, api_base, PartnerLaunchFields::fromArgs(args),
                                                 args.language);
}

// This callback brings no StateHost, which is why createInputService remembers the one it was
// given.
void DesktopPlayerComponents::restartFromManager() { mSessionStart->restartFromManager(*mHost); }

// Answers false until createInputService has made the session start, so it can be asked earlier
// than the methods that forward to it unchecked.
bool DesktopPlayerComponents::isRunDemo() const { return mSessionStart && mSessionStart->isDemo(); }

std::unique_ptr<AbstractPlayerState> DesktopPlayerComponents::stateWithoutGui(StateHost& host, const char* what)
{
    // With "the context test" this reads "Cannot show the context test: the in-player GUI does not
    // exist yet".
    const std::string text = std::string("Cannot show ") + what + ": the in-player GUI does not exist yet";
    KR_LOG(KR_LOG_ERROR, "%s", text.c_str());
    // The same sentence serves as title and text. The caller gets a usable state instead of null,
    // so the failure is handled as an ordinary state.
    return createErrorState(host, text, PlayerErrorInternal, text);
}
