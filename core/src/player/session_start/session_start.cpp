/*
 * Carries a launch from its arguments to the session's links. startSession chooses the first state
 * by the launch behaviour; handleMessage then moves on as answers arrive: the manager's direction
 * opens the game server link, and the play message enters the initialization state and opens the
 * game controller link. Partner and demo launches first wait for a launch text, which
 * parseLaunchText writes over the launch arguments shared through mIo. A link's address and
 * credentials must be in the session before Connect is called for it.
 */
#include "player/session_start/session_start.h"

#include <cinttypes>
#include <limits>
#include <string>

#include "desktop/kr_args.h"
#include "desktop/launch_url.h"
#include "ga/ga_events.h"
#include "kr_player_step.h"
#include "logger/logger.h"
#include "network.manager-client.pb.h"
#include "network.server-client.pb.h"
#include "player/abstract_player_session.h"
#include "player/player_gui.h"
#include "player/player_messages.h"
#include "player/player_url_and_language_settings.h"
#include "player/state_host.h"
#include "player/states/connecting_states.h"
#include "player/statistics/player_statistics.h"
#include "ui/gui_texts.h"
#include "ui/player_gui.h"
#include "ui/text_block.h"

namespace protocol = jx::network::protocol;

namespace {

// Fills the argv[0] place when a received launch text is parsed like a command line.
constexpr const char* kProgramName = "korvane.exe";
constexpr const char* kDemoGamePage = "/game/Fortnite/";
constexpr int32_t kWaitingIcon = 6;
// The two percentages have to rise in the order of the messages, because the GUI accepts no lower
// value than the current one. The service connector goes on from 97 with 98 to 100.
constexpr int32_t kDirectionProgress = 60;
constexpr int32_t kPlayProgress = 97;

// A port received from the service: usable only as a 16-bit number other than 0.
bool is_port(int64_t port) { return port > 0 && port <= std::numeric_limits<uint16_t>::max(); }

// A session the service directed to a port that is no port cannot be opened: the session ends
// on the error screen (its retry asks the manager again) instead of waiting on the loader.
void refuse_session(StateHost& host, const char* what)
{
    host.raiseBehaviorException(BehaviorException(what, PlayerErrorCannotOpenSession, host.gui()), true);
}

}  // namespace

// The braces fill StreamEndpoints by position, so their order must stay audio, video, input, host.
StreamEndpoints streamEndpointsOf(const protocol::sc::Play& play, const std::string& host)
{
    // The control pair addresses the input link.
    return {{play.audio_port(), play.audio_token()},
            {play.video_port(), play.video_token()},
            {play.control_port(), play.control_token()},
            host};
}

SessionStart::SessionStart(ServiceConnector& services, SessionStartStates& states)
    : SessionStart(services, states, DemoListener{})
{
}

SessionStart::SessionStart(ServiceConnector& services, SessionStartStates& states, DemoListener demo)
    : mServices(services), mStates(states), mDemoListener(std::move(demo))
{
}

SessionStart::~SessionStart() = default;

void SessionStart::startSession(StateHost& host, kr_player_io& io)
{
    // Only the address is kept, and parseLaunchText later writes into the same arguments, so io
    // must stay alive as long as this object uses it.
    mIo = &io;
    const kr_args& args = io.args;
    switch (static_cast<kr_launch_behaviour>(args.behaviour)) {
    case KR_BEHAVIOUR_USERNAME:
        KR_LOG(KR_LOG_DEBUG, "startup host: %s:%d, username: %s, game_id: %u", loggable_host(args.host).c_str(),
               args.port, loggable_value(args.username).c_str(), args.game_id);
        // ManagerLogin is filled by position: the three empty values at the end are the token and
        // the two partner fields. The token launch below differs only in giving the token.
        connectManager(host, {args.host, args.port, args.game_id, args.username, args.password, {}, {}, {}});
        break;
    case KR_BEHAVIOUR_TOKEN:
        KR_LOG(KR_LOG_DEBUG, "startup token host: %s:%d, game_id: %u", loggable_host(args.host).c_str(), args.port,
               args.game_id);
        connectManager(host, {args.host, args.port, args.game_id, args.username, args.password, args.token, {}, {}});
        break;
    case KR_BEHAVIOUR_DIRECT: {
        KR_LOG(KR_LOG_DEBUG, "startup direct host:%s", loggable_host(args.host).c_str());
        // The input link may use UDP as though the manager had offered it.
        host.setManagerCapabilities({protocol::CapabilitiesType_Name(protocol::UDP_INPUTS)});
        // A direct launch opens neither the manager nor the game server link here. Ports and
        // tokens come from the arguments, and the session is told the host because no direction
        // message will supply it.
        host.session().setGameServerHost(args.host);
        const StreamEndpoints endpoints{{args.audio_port, static_cast<int32_t>(args.audio_token)},
                                        {args.video_port, static_cast<int32_t>(args.video_token)},
                                        {args.input_port, static_cast<int32_t>(args.input_token)},
                                        args.host};
        host.setNextState(std::make_unique<PlayerStateInitialization>(&host, mServices, endpoints));
        break;
    }
    case KR_BEHAVIOUR_CONTEXT_TEST:
        host.setNextState(mStates.contextTestState(host));
        break;
    case KR_BEHAVIOUR_PARTNER:
        KR_LOG(KR_LOG_DEBUG,
               "startup partner: user_id: %s, union-pers-id: %s, remote-params-gc: %s, game-center-game-id: %s, "
               "play-config: %s, api: %s",
               loggable_value(args.partner_user_id).c_str(), loggable_value(args.partner_union_person_id).c_str(),
               loggable_value(args.partner_remote_params).c_str(), loggable_value(args.partner_game_id).c_str(),
               loggable_value(args.partner_play_config).c_str(), loggable_value(args.api_type).c_str());
        // Must come before the partner state is created, which is given the cloud games address
        // set here. An empty api_type leaves the address from the settings in place.
        host.urlSettings().set_url_all_api_from_type(args.api_type);
        // Both values are kept apart from the arguments because the launch text that arrives later
        // is parsed into those same arguments; onStartAfterPartnerLaunch needs them afterwards.
        mPartnerGameCenterGameId = args.partner_game_id;
        mPartnerRemoteParams = args.partner_remote_params;
        host.setNextState(mStates.partnerLaunchState(host, host.urlSettings().cloudGamesApiUrl(), args));
        break;
    case KR_BEHAVIOUR_RUN_DEMO:
        KR_LOG(KR_LOG_DEBUG, "startup run demo");
        mDemo = true;
        // Only the service's own site may hand over the launch text.
        mDemoServer.reset();
        // The old listener is reset first because make_unique builds the new one before the
        // assignment would destroy the old, and both are given the same port.
        mDemoServer = std::make_unique<websocket_server>(
            mDemoListener.port, kr_origin_of(host.urlSettings().websiteUrl()), mDemoListener.clock);
        // The state is entered while no link is open yet; pollDemo opens the manager link once the
        // launch text has arrived.
        host.setNextState(resolveServerState(host));
        break;
    default:
        // The Player refuses other behaviours before it gets here.
        break;
    }
}

std::unique_ptr<AbstractPlayerState> SessionStart::resolveServerState(StateHost& host)
{
    // The callback holds this object and the host by reference, so both must outlive the state.
    // The speed test state is created only when the callback runs.
    return std::make_unique<PlayerStateResolveServer>(
        &host, [this, &host](const protocol::mc::DirectionSpeedTest& direction) {
            return mStates.speedTestState(host, direction);
        });
}

void SessionStart::connectManager(StateHost& host, const ManagerLogin& login)
{
    host.setNextState(resolveServerState(host));
    // Without a preceding startSession or pollDemo there are no arguments to read, and the manager
    // is initialised with a null list and a count of 0.
    const kr_system_info_pair* system_info = mIo ? mIo->args.system_info : nullptr;
    const uint16_t system_info_count = mIo ? mIo->args.system_info_count : 0;
    AbstractPlayerSession& session = host.session();
    session.ManagerInitialize(login.host, login.port, login.game_id, login.login, login.password, login.token,
                              system_info, system_info_count, login.partner_game_center_game_id,
                              login.partner_remote_params);
    session.Connect(LinkId::Manager);
}

void SessionStart::reconnectManager(StateHost& host, const std::string& manager_host, uint16_t port,
                                    const std::string& token)
{
    host.disconnectServices(true);
    AbstractPlayerSession& session = host.session();
    // Copies: the session's kept values are replaced by the initialisation they go into.
    const uint32_t game_id = session.gameId();
    const std::string login = session.login();
    const std::string password = session.password();
    // The game id, login and password carry over, the address and token are the new ones, and the
    // partner fields go empty.
    connectManager(host, {manager_host, port, game_id, login, password, token, {}, {}});
}

void SessionStart::restartFromManager(StateHost& host)
{
    host.disconnectServices(true);
    host.setNextState(resolveServerState(host));
    // The manager link opens again with the address and credentials it was initialised with.
    host.session().Connect(LinkId::Manager);
}

// True means that the id belongs here, even when the handler dropped the message for its class or
// its port. False leaves the message to the caller.
bool SessionStart::handleMessage(StateHost& host, kr_context* context, const ThreadMessageBase& message)
{
    switch (message.type()) {
    case PLAYERMSG_DIRECTION_PLAY:
        onDirectionPlay(host, context, message);
        return true;
    case PLAYERMSG_PLAY:
        onPlay(host, context, message);
        return true;
    case PLAYERMSG_START_AFTER_LUMSEL:
        onStartAfterPartnerLaunch(host, message);
        return true;
    default:
        return false;
    }
}

void SessionStart::onDirectionPlay(StateHost& host, kr_context* context, const ThreadMessageBase& message)
{
    const auto* typed = message_as<ServerMessageBase<protocol::mc::DirectionPlay>>(message);
    if (!typed)
        return;
    const protocol::mc::DirectionPlay& direction = typed->message();
    // Checked before anything else changes, so a refused direction touches no link, statistic or
    // progress. Without the check the later cast to 16 bits would turn 65536 into 0 and 70000 into
    // 4464.
    if (!is_port(direction.port())) {
        KR_LOG(KR_LOG_ERROR, "M: the direction names game-server port %d; it is dropped", direction.port());
        refuse_session(host, "The direction names no game-server port");
        return;
    }

    host.setGACategory(GAEC_SHOW_CONNECTED_SERVER);
    AbstractPlayerGUI* gui = host.gui();
    if (direction.has_header()) {
        // The GUI and its widget root can each be null; the modal is then still described, with a
        // null font.
        const PlayerGUI* root = gui ? gui->widgetRoot() : nullptr;
        ModalMessage modal;
        modal.text.add(TextSpan(direction.header(), root ? root->fontLight16() : nullptr, 0xffffffff));
        modal.icon = kWaitingIcon;
        modal.progress = 1;
        modal.tips = 1;
        host.showModal(context, modal);
    }
    if (gui)
        gui->setProgress(kDirectionProgress, std::string(), true);
    // The game time wins over the demo time when both are given.
    const auto show_remaining = [gui](int64_t seconds) {
        // Uses gui unchecked, so each call has to test it first, as the two below do.
        gui->setShowRemainingTime(true);
        gui->setRemainingSeconds(seconds);
    };
    // Each time needs its flag present and true and its seconds present. With 600 demo seconds and
    // 3600 game seconds both calls run, and the badge ends at 3600.
    if (gui && direction.has_is_demo() && direction.has_demo_time_in_seconds() && direction.is_demo())
        show_remaining(direction.demo_time_in_seconds());
    if (gui && direction.has_is_time_based() && direction.has_game_time_in_seconds() && direction.is_time_based())
        show_remaining(direction.game_time_in_seconds());

    AbstractPlayerSession& session = host.session();
    session.GameServerInitialize(direction.ip(), static_cast<uint16_t>(direction.port()), direction.connect_id(),
                                 direction.user_id(), direction.session_id(), direction.name(),
                                 direction.token_session());
    session.Connect(LinkId::GameServer);
    host.setNextState(std::make_unique<PlayerStateResolveGame>(&host));

    PlayerStatistics& statistics = host.statistics();
    statistics.setServerIp(direction.ip().c_str());
    statistics.setSessionId(direction.session_id());
    statistics.setUserId(direction.user_id());
    // All 64 bits: session ids grow past 2^32.
    host.setGameSessionId(std::to_string(direction.session_id()));
    KR_LOG(KR_LOG_INFO, "GameSessionId: %s", host.getSessionText().c_str());
}

void SessionStart::onPlay(StateHost& host, kr_context* context, const ThreadMessageBase& message)
{
    const auto* typed = message_as<ServerMessageBase<protocol::sc::Play>>(message);
    if (!typed)
        return;
    const protocol::sc::Play& play = typed->message();
    KR_LOG(KR_LOG_DEBUG, "PLAYERMSG_PLAY");
    // Tested first for the same reason as the port in onDirectionPlay: a refused message shows no
    // notification and starts no initialization.
    if (!is_port(play.log_port())) {
        KR_LOG(KR_LOG_ERROR, "GS: the stream ports name game-controller port %d; they are dropped", play.log_port());
        refuse_session(host, "The stream ports name no game-controller port");
        return;
    }
    if (AbstractPlayerGUI* gui = host.gui()) {
        host.showNotification(context, gui->text(static_cast<int32_t>(GUIText::STATE_PLAY)), NOTIFY_ICON_NONE);
        // With a gamepad the user learns here how to reach the on-screen keyboard and mouse.
        if (gui->isGamepadPresent()) {
            host.showNotification(context, gui->text(static_cast<int32_t>(GUIText::VIRTUAL_DEVICE_KEYBOARD)),
                                  NOTIFY_ICON_KEYBOARD);
            host.showNotification(context, gui->text(static_cast<int32_t>(GUIText::VIRTUAL_DEVICE_MOUSE)),
                                  NOTIFY_ICON_MOUSE);
        }
    }
    host.setGACategory(GAEC_SHOW_LETS_GO);
    KR_LOG(KR_LOG_DEBUG, "GS: PLAYERMSG_PLAY force ignore assessment(KORVANE_NO_ASSESSMENT).");

    // The stream ports and tokens come from this message, the address from the session's game
    // server host.
    host.setNextState(std::make_unique<PlayerStateInitialization>(
        &host, mServices, streamEndpointsOf(play, host.session().gameServerHost())));
    host.set_progress(kPlayProgress, static_cast<int32_t>(GUIText::PROG_STARTING_GAME));

    // The game controller is reached with the log pair.
    AbstractPlayerSession& session = host.session();
    session.GameControllerInitialize(session.gameServerHost(), static_cast<uint16_t>(play.log_port()),
                                     play.log_token());
    session.Connect(LinkId::GameController);
}

void SessionStart::onStartAfterPartnerLaunch(StateHost& host, const ThreadMessageBase& message)
{
    KR_LOG(KR_LOG_DEBUG, "PLAYERMSG_START_AFTER_LUMSEL received");
    const auto* text = message_as<ArgsMessageBase<std::string>>(message);
    if (!text || !parseLaunchText(host, text->value()))
        return;
    // mIo needs no test here, since parseLaunchText returns true only when it is set. The text
    // supplies address and token; the game id is passed as 0 and login and password empty, with
    // the partner values saved at the start beside them.
    const kr_args& args = mIo->args;
    connectManager(host, {args.host, args.port, 0, {}, {}, args.token, mPartnerGameCenterGameId,
                          mPartnerRemoteParams});
}

bool SessionStart::parseLaunchText(StateHost& host, const std::string& text)
{
    // The whole text is one argument, not split at spaces, which makes the count 2.
    const char* const argv[] = {kProgramName, text.c_str()};
    // A text that asks for the demo launch again names no session: it would open the manager
    // link with the default host and no credentials.
    if (mIo && kr_args_parse(nullptr, 2, argv, &mIo->args) == 0 && mIo->args.behaviour != KR_BEHAVIOUR_RUN_DEMO)
        return true;
    // The text itself stays out of the log: it carries credentials.
    KR_LOG(KR_LOG_ERROR, "Failed to parse command line");
    // Not critical, so the error screen is shown instead of the finalization state. It is posted
    // and therefore handled as a message of its own, after which the callers simply return.
    host.pool().post<ErrorMessage>(std::string(), PlayerErrorInternal, false);
    return false;
}

// Meant to be called repeatedly; it does nothing unless a demo listener exists. A received text is
// looked at before the timeout, so one that came in just before the deadline still counts. The
// poll stands last, and what it brings in is seen by the next call.
void SessionStart::pollDemo(StateHost& host, kr_player_io& io)
{
    if (!mDemoServer)
        return;
    // parseLaunchText writes through mIo and the code below reads io.args, so both must be the
    // same object.
    mIo = &io;
    if (mDemoServer->is_received()) {
        KR_LOG(KR_LOG_DEBUG, "parse websocket data");
        // Taken into a string of its own before the reset destroys the server. The reset precedes
        // the parsing, so the first text is the only one heard: after a failed parse later calls
        // return at once.
        const std::string text = mDemoServer->received_text();
        mDemoServer.reset();
        if (!parseLaunchText(host, text))
            return;
        // The resolve-server state is current already: only the link opens.
        const kr_args& args = io.args;
        AbstractPlayerSession& session = host.session();
        session.ManagerInitialize(args.host, args.port, args.game_id, args.username, args.password, args.token,
                                  args.system_info, args.system_info_count, {}, {});
        session.Connect(LinkId::Manager);
        return;
    }
    if (mDemoServer->is_timed_out()) {
        PlayerUrlAndLanguageSettings& urls = host.urlSettings();
        host.navigateToUrl(urls.websiteUrl() + urls.languageCode() + kDemoGamePage);
        // Ends the polling too, so the page is opened and the session finalized once and not again
        // on the next call.
        mDemoServer.reset();
        host.finalize();
        return;
    }
    mDemoServer->poll();
}
