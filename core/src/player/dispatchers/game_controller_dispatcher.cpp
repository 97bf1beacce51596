/*
 * Interprets what the game controller sends and turns it into player messages, calls on the
 * GameControllerHost or the end of the session. The constructor maps each message type to a
 * handler. The opening exchange runs from M_ACCEPT through the capabilities of both sides to the
 * token. mReconnecting records that a stream reconnect is pending and decides how a refused
 * disconnect report is taken. Log forwarding and the reconnect thread both hold a pointer to this
 * object, so the destructor ends them before the members go.
 */
#include "player/dispatchers/game_controller_dispatcher.h"

#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>

#include "network.pb.h"
#include "network.server-client.pb.h"
#include "player/behavior_exception.h"
#include "player/capabilities_factory.h"
#include "player/dispatchers/game_controller_host.h"
#include "player/dispatchers/protocol_link.h"
#include "player/player_messages.h"
#include "player/session_host.h"
#include "common/web_url.h"
#include "player/worker_threads.h"
#include "thread_monitor/thread_monitor_service.h"

namespace protocol = jx::network::protocol;
namespace sc = jx::network::protocol::sc;

namespace {

// Names the thread both to the thread monitor and in the log when it cannot start.
constexpr const char* kReconnectThreadName = "Reconnect input stream";

// The controller sends 64-bit seconds; the countdown keeps 32 bits, and a value beyond them is
// used as its low 32 bits.
int32_t low_32_bits(int64_t seconds) { return static_cast<int32_t>(static_cast<uint32_t>(seconds)); }

}  // namespace

GameControllerDispatcher::GameControllerDispatcher(SessionHost* host, ProtocolLink* link,
                                                   const std::string& name)
    : ProtobufDispatcher(host, link, name, ErrorSeverity::Critical)
{
    using M = const ProtobufMessage&;
    // Acceptance makes this side send its capabilities. The token follows only when the
    // controller's own capabilities have arrived, see M_CAPABILITIES below.
    setHandler(protocol::M_ACCEPT, [this](M) { SendCapabilities(); });
    setHandler(protocol::M_SET_LOG_LEVEL, [this](M m) { SetLogLevel(m); });
    // Nothing needs doing once the token is accepted; the entry only gives the type a handler.
    setHandler(protocol::M_TOKEN_ACCEPTED, [](M) {});
    setHandler(protocol::M_CAPABILITIES, [this](M m) {
        ReceiveCapabilities(m);
        SendToken();
    });
    setHandler(protocol::SC_DEMO_PLAY_END, [this](M m) { DemoPlayEnd(m); });
    setHandler(protocol::SC_CHANGE_CLIENT, [this](M) { EndSession("GC: Change client", PlayerErrorDuplicateClient); });
    // The pending reconnect is dropped before the session ends, so that a refused disconnect
    // report arriving later is ignored by Unsupported and does not raise a second error.
    setHandler(protocol::SC_INACTIVE_TIMEOUT, [this](M) {
        mReconnecting = false;
        EndSession("GC: Inactive timeout", PlayerErrorSessionTimeout);
    });
    setHandler(protocol::SC_EXIT_GAME, [this](M) { ExitGame(); });
    setHandler(protocol::SC_OPEN_URL_IN_BROWSER, [this](M m) { OpenURL(m); });
    setHandler(protocol::SC_ASSESSMENT_ACCEPTED, [this](M) { controllerHost().showRatingDone(); });
    setHandler(protocol::SC_LEFT_DEMO_TIME, [this](M m) { LeftDemoTime(m); });
    setHandler(protocol::SC_DISCONNECT_STREAMS, [this](M) { DisconnectStreams(); });
    setHandler(protocol::SC_RECONNECT_STREAMS, [this](M m) { ReconnectStreams(m); });
    setHandler(protocol::SC_TRIAL_TIME_FINISHED, [this](M m) { TrialTimeFinished(m); });
    setHandler(protocol::SC_TRIAL_GAME_CONTINUE,
               [this](M) { mHost->pool().post<SimpleMessage>(PLAYERMSG_TRIAL_GAME_CONTINUE); });
    setHandler(protocol::SC_TRIAL_GAME_EXIT, [this](M m) {
        sc::TrialGameExit exit;
        parseBody(m, exit);
        mHost->pool().post<TrialGameExitMessage>(exit.text());
    });
    setHandler(protocol::SC_RECONNECT_INPUT_STREAM, [this](M m) { ReconnectInputStream(m); });
    setHandler(protocol::SC_EXTEND_SUBSCRIPTION_SUCCESS, [this](M m) {
        sc::ExtendSubscriptionSuccess success;
        parseBody(m, success);
        mHost->pool().post<ArgsMessageBase<std::string>>(PLAYERMSG_EXTEND_SUBSCRIPTION_SUCCESS, success.message());
    });
    setHandler(protocol::SC_EXTEND_SUBSCRIPTION_PROCESSING, [this](M m) {
        sc::ExtendSubscriptionProcessing processing;
        parseBody(m, processing);
        mHost->pool().post<ArgsMessageBase<std::string>>(PLAYERMSG_EXTEND_SUBSCRIPTION_PROCESSING,
                                                      processing.message());
    });
    setHandler(protocol::SC_EXTEND_SUBSCRIPTION_ERROR, [this](M m) {
        sc::ExtendSubscriptionError error;
        parseBody(m, error);
        mHost->pool().post<GameTimeSubscriptionErrorMessage>(error.header(), error.message());
    });
    setHandler(protocol::SC_LEFT_GAME_TIME, [this](M m) { LeftGameTime(m); });
    setHandler(protocol::SC_GAME_PLAY_END, [this](M m) { ShowServiceNotice<sc::GamePlayEnd>(m); });
    setHandler(protocol::SC_GAME_DISABLE_TIMER, [this](M) { GameDisableTimer(); });
    setHandler(protocol::SC_SUBSCRIPTION_LIMIT_TIME_EXPIRED,
               [this](M m) { ShowServiceNotice<sc::SubscriptionLimitTimeExpired>(m); });
    setHandler(protocol::SC_SUBSCRIPTION_LIMIT_PAYMENT_SUCCESSFUL, [this](M m) {
        PostServerMessage<sc::SubscriptionLimitPaymentSuccessful>(PLAYERMSG_SUBSCRIPTION_LIMIT_PAYMENT_SUCCESSFUL, m);
    });
    setHandler(protocol::SC_SUBSCRIPTION_LIMIT_PAYMENT_FAILED, [this](M m) {
        PostServerMessage<sc::SubscriptionLimitPaymentFailed>(PLAYERMSG_SUBSCRIPTION_LIMIT_PAYMENT_FAILED, m);
    });
    // The text is passed as a pointer into the local message, valid only during the call. Null
    // means that the field is absent, which ApplyTimeLeft tells apart from an empty text.
    setHandler(protocol::SC_SUBSCRIPTION_LIMIT_TIME_LEFT, [this](M m) {
        sc::SubscriptionLimitTimeLeft left;
        parseBody(m, left);
        ApplyTimeLeft(left.time_left_seconds(), left.has_notify_text() ? &left.notify_text() : nullptr);
    });
    setHandler(protocol::SC_SUBSCRIPTION_PART_OF_DAY_LEFT, [this](M m) {
        KR_LOG(KR_LOG_INFO, "GC: SC_SUBSCRIPTION_PART_OF_DAY_LEFT received");
        sc::SubscriptionPartOfDayLeft left;
        parseBody(m, left);
        ApplyTimeLeft(left.time_left_seconds(), left.has_notify_text() ? &left.notify_text() : nullptr);
    });
    setHandler(protocol::SC_SUBSCRIPTION_EXPIRED, [this](M m) { SubscriptionExpired(m); });
    setHandler(protocol::SC_SUBSCRIPTION_PART_OF_DAY_EXPIRED, [this](M m) { SubscriptionPartOfDayExpired(m); });
    setHandler(protocol::SC_SUBSCRIPTION_PAYMENT_SUCCESSFUL, [this](M m) {
        KR_LOG(KR_LOG_INFO, "GC: SC_SUBSCRIPTION_PAYMENT_SUCCESSFUL received");
        PostServerMessage<sc::SubscriptionPaymentSuccessful>(PLAYERMSG_SUBSCRIPTION_PAYMENT_SUCCESSFUL, m);
    });
    setHandler(protocol::SC_SUBSCRIPTION_PAYMENT_FAILED, [this](M m) { SubscriptionPaymentFailed(m); });
}

GameControllerDispatcher::~GameControllerDispatcher()
{
    // The logger holds this object as the sink's context, so the sink goes before anything else is
    // torn down. The join then waits for a reconnect still running, which uses mHost through this
    // object.
    StopLogForwarding();
    // The last reconnect thread joins its predecessors before it ends.
    join_worker_thread(mReconnectThread);
}

GameControllerHost& GameControllerDispatcher::controllerHost() const { return mHost->gameController(); }

void GameControllerDispatcher::SendCapabilities()
{
    // Once the controller has accepted the client, the game server link has done its part. It is
    // closed before the answer goes out.
    mHost->disconnectLink(LinkId::GameServer);
    protocol::Capabilities capabilities;
    CapabilitiesFactory::PrintCapabilities(capabilities, "GameControllerDispatcher::SendCapabilities");
    send(protocol::M_CAPABILITIES, &capabilities);
}

void GameControllerDispatcher::ReceiveCapabilities(const ProtobufMessage& message)
{
    // The controller's capabilities are parsed only to be printed; no later step here depends on
    // their content.
    protocol::Capabilities capabilities;
    parseBody(message, capabilities);
    CapabilitiesFactory::PrintCapabilities(capabilities, "GameControllerDispatcher::ReceiveCapabilities");
}

void GameControllerDispatcher::SendToken()
{
    // The token admits this client to the game: it stays out of the log, which the controller
    // may ask to have forwarded.
    KR_LOG(KR_LOG_INFO, "C=>GC: M_TOKEN");
    protocol::Token token;
    token.set_token(mToken);
    send(protocol::M_TOKEN, &token);
}

void GameControllerDispatcher::SetLogLevel(const ProtobufMessage& message)
{
    protocol::SetLogLevel level;
    parseBody(message, level);
    // A later request replaces the level: the earlier registration goes first, or every record
    // would be sent once per request.
    StopLogForwarding();
    // The sink is named before forwarding starts: backlog records handed out while no sink is
    // named are discarded.
    korvane_log_set_forward_sink(level.level(), LogForwarder, this);
    // Started only after the sink is registered with this object as its context, which
    // LogForwarder casts back.
    korvane_log_start_forwarding();
    mForwarding = true;
}

void GameControllerDispatcher::StopLogForwarding()
{
    // Called before each new registration and again on destruction, so it must do nothing when no
    // sink is registered. The flag carries that state.
    if (!mForwarding)
        return;
    mForwarding = false;
    // Waits for a forwarder call in progress: the logger calls its sinks under the lock that
    // removal takes.
    korvane_log_remove_sink(LogForwarder, nullptr);
}

void GameControllerDispatcher::LogForwarder(const korvane_log_record* record)
{
    // The context is the this pointer that SetLogLevel registered. The function is static because
    // the logger takes a plain function pointer.
    auto* dispatcher = static_cast<GameControllerDispatcher*>(record->context);
    // A level that the protocol's enum does not name is dropped before the cast below could put it
    // into the message.
    if (!protocol::LogLevel_IsValid(record->level))
        return;
    try {
        protocol::Log log;
        log.set_msg(record->line);
        log.set_level(static_cast<protocol::LogLevel>(record->level));
        // Quiet: the send is not logged, and a link that is down drops it without a word, so a
        // failing link cannot feed its own failure back into the log it forwards.
        dispatcher->mConnection->Send(protocol::M_LOG, &log, true);
    } catch (const std::exception&) {
        // Nothing may leave a logger sink; a record that cannot be framed is not forwarded.
    }
}

void GameControllerDispatcher::Unsupported(const ProtobufMessage& message)
{
    protocol::Unsupported unsupported;
    parseBody(message, unsupported);
    // Only the refusal of CS_INPUT_STREAM_DISCONNECTED needs special handling; any other type goes
    // to the base class. An older controller may refuse that report, and what follows depends on
    // whether a reconnect is pending.
    if (unsupported.messag_type() != protocol::CS_INPUT_STREAM_DISCONNECTED) {
        ProtobufDispatcher::Unsupported(message);
        return;
    }
    const auto type = static_cast<unsigned>(unsupported.messag_type());
    // Without a pending reconnect the streams were closed on purpose or the session is already
    // ending, so the refusal changes nothing. With one pending, no new stream would ever come, and
    // the session ends with a lost connection instead.
    if (!mReconnecting) {
        KR_LOG(KR_LOG_INFO, "%s: M_UNSUPPORTED unsupported message [%u] %s", name().c_str(), type,
               "CS_INPUT_STREAM_DISCONNECTED is unsupported. Check task CIRROLUX-5277. \n"
               "Streams already have been disconnected, ignoring this condition.");
        return;
    }
    KR_LOG(KR_LOG_INFO, "%s: M_UNSUPPORTED unsupported message [%u] %s", name().c_str(), type,
           "CS_INPUT_STREAM_DISCONNECTED is unsupported. Check task CIRROLUX-5277. \n"
           "Throwing an exception to prevent infinite loader screen, there is nothing to wait for.\n");
    EndSession("Can't reconnect input stream.", PlayerErrorConnectionLost);
}

void GameControllerDispatcher::EndSession(const char* text, PlayerError code)
{
    // The error is given to the host, not thrown, so the calling handler runs on and returns
    // normally.
    mHost->raiseBehaviorException(BehaviorException(text, code, mHost->gui()), true);
}

void GameControllerDispatcher::DemoPlayEnd(const ProtobufMessage& message)
{
    // Cleared first, so that the end of the demo is not followed by a lost-connection error from
    // Unsupported.
    mReconnecting = false;
    // The parsed body is shared between mDemoPlayEnd and the exception, so it stays alive while
    // either holds it.
    auto demo_end = std::make_shared<sc::DemoPlayEnd>();
    parseBody(message, *demo_end);
    mDemoPlayEnd = demo_end;
    mHost->raiseBehaviorException(BehaviorException("GC: Demo subscription ended", PlayerErrorDemoPlayEnd,
                                                    protocol::SC_DEMO_PLAY_END, mDemoPlayEnd),
                                  true);
}

void GameControllerDispatcher::SubscriptionPartOfDayExpired(const ProtobufMessage& message)
{
    // Kept in the same way as the demo's end: the member and the exception share one parsed body.
    auto part_of_day_end = std::make_shared<sc::SubscriptionPartOfDayEnd>();
    parseBody(message, *part_of_day_end);
    mPartOfDayEnd = part_of_day_end;
    mHost->raiseBehaviorException(BehaviorException("GC: Subscription Part Of Day End",
                                                    PlayerErrorSubscriptionPartOfDayExpired,
                                                    protocol::SC_SUBSCRIPTION_PART_OF_DAY_EXPIRED, mPartOfDayEnd),
                                  true);
}

void GameControllerDispatcher::TrialTimeFinished(const ProtobufMessage& message)
{
    // The demo launch has no trial offer to make: its trial ends like a demo subscription.
    if (controllerHost().isRunDemo()) {
        EndSession("trial time expired", PlayerErrorDemoPlayEnd);
        return;
    }
    ShowServiceNotice<sc::TrialTimeFinish>(message);
}

void GameControllerDispatcher::ExitGame()
{
    // The player is leaving, so a pending reconnect no longer matters and a refused report must
    // not turn the exit into an error.
    mReconnecting = false;
    mHost->pool().post<SimpleMessage>(PLAYERMSG_EXIT_GAME);
}

void GameControllerDispatcher::OpenURL(const ProtobufMessage& message)
{
    sc::OpenUrlInBrowser open;
    parseBody(message, open);
    KR_LOG(KR_LOG_INFO, "GC: SC_OPEN_URL_IN_BROWSER received: %s", open.url().c_str());
    // An address that is_web_url rejects is dropped with a warning, and the session goes on.
    if (!is_web_url(open.url())) {
        KR_LOG(KR_LOG_WARNING, "GC: only web pages are opened; the address is ignored");
        return;
    }
    controllerHost().navigateToUrl(open.url());
}

void GameControllerDispatcher::LeftDemoTime(const ProtobufMessage& message)
{
    // This count is handed on as it comes, while the game time below is first narrowed to 32 bits.
    sc::LeftDemoTime left;
    parseBody(message, left);
    KR_LOG(KR_LOG_INFO, "GC: SC_LEFT_DEMO_TIME received. Demo time left %i", left.count_seconds());
    controllerHost().setTimeLeft(left.count_seconds());
}

void GameControllerDispatcher::LeftGameTime(const ProtobufMessage& message)
{
    sc::LeftGameTime left;
    parseBody(message, left);
    // Values that fit 32 bits pass unchanged. A count of 4294967301, which is 2^32 + 5, becomes 5.
    const int32_t seconds = low_32_bits(left.count_seconds());
    KR_LOG(KR_LOG_INFO, "GC: SC_LEFT_GAME_TIME received. Game time left %d", seconds);
    controllerHost().setTimeLeft(seconds);
}

void GameControllerDispatcher::DisconnectStreams()
{
    // Cleared before the services go down: this disconnect is intended, and a refused report about
    // it must be ignored.
    mReconnecting = false;
    controllerHost().disconnectServices(false);
    controllerHost().showClosing();
}

void GameControllerDispatcher::ReconnectStreams(const ProtobufMessage& message)
{
    sc::Play play;
    parseBody(message, play);
    // The tokens admit this client to the streams: they stay out of the log.
    KR_LOG(KR_LOG_INFO, "GS: SC_RECONNECT_STREAMS: change token: [%s] audio(%d) video(%d) input(%d)",
           controllerHost().gameServerHost().c_str(), play.audio_port(), play.video_port(), play.control_port());
    // The flag is set after the call, so an exception from reconnectStreams leaves it as it was.
    controllerHost().reconnectStreams(play);
    mReconnecting = true;
}

void GameControllerDispatcher::ReconnectInputStream(const ProtobufMessage& message)
{
    // Set before the port is checked, because the early return below relies on it: Unsupported
    // ends the session only while the flag is set.
    mReconnecting = true;
    sc::ReconnectInputStream reconnect;
    parseBody(message, reconnect);
    // Copied into a local, then into the thread's body, since the thread may run long after this
    // handler and its message are gone.
    std::string host = controllerHost().gameServerHost();
    const int32_t port = reconnect.control_port();
    KR_LOG(KR_LOG_INFO, "GS: SC_RECONNECT_INPUT_STREAM: change input port and token: %s:%d", host.c_str(), port);
    // A port that does not fit would connect somewhere else; the pending reconnect then ends
    // the session when the controller refuses the broken stream's report.
    if (port <= 0 || port > UINT16_MAX) {
        KR_LOG(KR_LOG_ERROR, "GC: SC_RECONNECT_INPUT_STREAM names no usable port; the input stream is not reconnected");
        return;
    }
    // The new thread takes over the previous one and joins it first: reconnects never overlap,
    // no joinable thread is destroyed, and the step thread does not wait. The previous thread
    // is shared with the new one's body, so that when the new thread cannot start, it is still
    // here to be joined later.
    const auto previous = std::make_shared<std::thread>(std::move(mReconnectThread));
    const int32_t token = reconnect.control_token();
    try {
        // The body captures its values by copy and this by pointer. The pointer holds because the
        // destructor joins mReconnectThread, and each thread joins the one before it.
        mReconnectThread = StartReconnectThread([this, previous, host, port, token] {
            ReconnectInputStreamProc(*previous, host, static_cast<uint16_t>(port), token);
        });
    } catch (const std::system_error& error) {
        // The earlier thread goes back into the member, so the destructor or the next reconnect
        // still joins it.
        mReconnectThread = std::move(*previous);
        KR_LOG(KR_LOG_ERROR, "GC: the %s thread could not start: %s", kReconnectThreadName, error.what());
        ReportReconnectFailure(std::string(), error.what(), PlayerErrorInternal);
    }
}

void GameControllerDispatcher::ReconnectInputStreamProc(std::thread& previous, const std::string& host, uint16_t port,
                                                        int32_t token)
{
    // Waits for the earlier reconnect to finish. On the first reconnect the handed-over thread is
    // empty and there is nothing to wait for.
    join_worker_thread(previous);
    // Registered only after the join, so the time spent waiting for the previous thread is not
    // counted against this one.
    std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread(kReconnectThreadName);
    KR_LOG(KR_LOG_INFO, "Reconnect input stream thread begin execute: %s:%u", host.c_str(),
           static_cast<unsigned>(port));
    // Nothing may leave this thread's body (a malformed frame of the new link throws): the
    // failure is reported like one of the initialization thread's.
    std::string reason = "Unknown error";  // logged and given to the watchdog
    std::string title;
    std::string text = reason;  // shown
    PlayerError code = PlayerErrorInternal;
    try {
        // Success returns from inside the try block, so the code after the handlers runs only on
        // failure.
        controllerHost().reconnectInputService(host, port, token);
        KR_LOG(KR_LOG_INFO, "Input stream reconnected");
        return;
    } catch (const BehaviorException& exception) {
        // This type carries its own title, text and code for the user, while what() goes to the
        // log and the monitor. It must be caught before std::exception, or those details could be
        // lost.
        reason = exception.what();
        title = exception.title();
        text = exception.text();
        code = exception.code();
    } catch (const std::exception& exception) {
        // An empty what() leaves "Unknown error" in place for both the log and the user, as does
        // an exception of any other type.
        if (exception.what()[0] != '\0')
            reason = text = exception.what();
    } catch (...) {
    }
    monitor->error(reason);
    KR_LOG(KR_LOG_ERROR, "Reconnect input stream failed: %s", reason.c_str());
    ReportReconnectFailure(title, text, code);
}

void GameControllerDispatcher::ReportReconnectFailure(const std::string& title, const std::string& text,
                                                      PlayerError code)
{
    // Posted as a message, since the caller may be the reconnect thread as well as the thread that
    // handles the controller's messages.
    mHost->pool().post<ErrorMessage>(title, text, code, true);
}

void GameControllerDispatcher::GameDisableTimer()
{
    // Hides the remaining time and stops the timer. A later time-left message handled by
    // ApplyTimeLeft turns the timer on again.
    controllerHost().setShowRemainingTime(false);
    controllerHost().setTimerEnabled(false);
}

void GameControllerDispatcher::ApplyTimeLeft(int64_t time_left_seconds, const std::string* notify_text)
{
    GameControllerHost& host = controllerHost();
    // The order matters: the badge test reads the remaining time back from the host, so the new
    // value must be set first. The limit is inclusive, so a time equal to
    // kRemainingTimeBadgeSeconds already shows the badge, and a longer one hides it.
    host.setTimerEnabled(true);
    host.setTimeLeft(low_32_bits(time_left_seconds));
    host.setShowRemainingTime(host.remainingTimeShown() <= kRemainingTimeBadgeSeconds);
    if (notify_text)
        mHost->notify(*notify_text, NOTIFY_ICON_EXCLAMATION);
}

void GameControllerDispatcher::SubscriptionExpired(const ProtobufMessage& message)
{
    auto expired = std::make_shared<sc::SubscriptionExpired>();
    parseBody(message, *expired);
    // Read before the move below, which leaves expired null.
    const bool can_pay = expired->has_payment();
    controllerHost().showServiceNotice(protocol::SC_SUBSCRIPTION_EXPIRED, std::move(expired));
    // Without a way to pay in the game there is nothing left to keep open.
    if (!can_pay)
        controllerHost().disconnectServices(true);
}

void GameControllerDispatcher::SubscriptionPaymentFailed(const ProtobufMessage& message)
{
    KR_LOG(KR_LOG_INFO, "GC: SC_SUBSCRIPTION_PAYMENT_FAILED received");
    // The message with the failure is posted before the services are disconnected. Unlike
    // SubscriptionExpired, the disconnect here does not depend on the message's content.
    PostServerMessage<sc::SubscriptionPaymentFailed>(PLAYERMSG_SUBSCRIPTION_PAYMENT_FAILED, message);
    controllerHost().disconnectServices(true);
}

// Parses the body as Notice and hands it over under the message's own type. The template argument
// must therefore match the type the handler was registered for, as nothing here checks it.
template <class Notice>
void GameControllerDispatcher::ShowServiceNotice(const ProtobufMessage& message)
{
    auto notice = std::make_shared<Notice>();
    parseBody(message, *notice);
    controllerHost().showServiceNotice(message.GetType(), std::move(notice));
}

// Parses the body as Notice and posts it under the given id. The receiver of that id must expect
// ArgsMessageBase of the same Notice. The template is defined in this source file, so it can be
// instantiated only here.
template <class Notice>
void GameControllerDispatcher::PostServerMessage(PlayerMessageId id, const ProtobufMessage& message)
{
    Notice notice;
    parseBody(message, notice);
    mHost->pool().post<ArgsMessageBase<Notice>>(id, std::move(notice));
}
