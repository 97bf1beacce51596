/*
 * Runs one speed-test exchange with a game server, driven by the messages the server sends. run()
 * connects and loops; dispatch() answers M_ACCEPT with the test request, SC_AUTH_SUCCESS with a
 * TCP test request, the TCP start with a measurement and a UDP test request, and the UDP start
 * with a second measurement, until the quality verdict ends the loop. Progress, results and
 * failures leave as messages posted to the host's pool. The measured TCP bandwidth is the state
 * carried from one step to the next, and requestStop() ends the exchange early.
 */
#include "player/states/speed_test_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "logger/logger.h"
#include "network.client-server.pb.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "network.server-client.pb.h"
#include "player/behavior_exception.h"
#include "player/dispatchers/dispatcher_log_callback.h"
#include "player/player_messages.h"
#include "player/session_host.h"
#include "thread_monitor/thread_monitor_service.h"
#include "transport/tcp_network_transport.h"
#include "transport/transport_exception.h"
#include "transport/transport_message.h"
#include "ui/gui_texts.h"

namespace protocol = jx::network::protocol;

namespace {

constexpr const char* kThreadName = "Speed test";
constexpr const char* kLinkName = "ST";
// Keep-alives go when at least this much has passed since the last; with a clock in whole
// seconds that is every 2 s.
constexpr int64_t kKeepAliveMicroseconds = 1001000;
constexpr uint32_t kConnectTimeoutSeconds = 10;
constexpr int kNetworkTestLogLevel = 7;
constexpr uint32_t kUndefinedDumpBytes = 10;

// Runs in the constructor's initialiser list, so later code can call now_seconds without testing
// it. A clock supplied by the caller must count in seconds too, since the keep-alive arithmetic
// multiplies by 1000000.
SpeedTestSession::Options withClock(SpeedTestSession::Options options)
{
    if (!options.now_seconds)
        options.now_seconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
    return options;
}

template <typename Message>
Message parse(const TransportMessage& message)
{
    // Partial parsing accepts a message that lacks required fields; a field that did not arrive
    // reads as its default.
    Message parsed;
    parsed.ParsePartialFromArray(message.GetData(), static_cast<int>(message.GetSize()));
    return parsed;
}

const char* notificationTypeName(int type)
{
    switch (type) {
    case 1:
        return "Information";
    case 2:
        return "Error";
    default:
        return "Unknown";
    }
}

// The network test library logs into the program's log while a bandwidth test runs.
void routeNetworkTestLog()
{
    krnet_set_log_level(kNetworkTestLogLevel);
    krnet_set_log_callback(dispatcher_log_callback);
}

void unrouteNetworkTestLog()
{
    krnet_set_log_callback(nullptr);
}

void logNetworkTestDisabled(const char* kind, const char* host, int32_t port, int32_t seconds)
{
    KR_LOG(KR_LOG_INFO,
           "Network Test %s was queried by server, but it had been disabled by client configuration. Query settings: "
           "%s:%d (%d)",
           kind, host, port, seconds);
}

}  // namespace

SpeedTestDirection SpeedTestDirection::fromMessage(const protocol::mc::DirectionSpeedTest& direction)
{
    SpeedTestDirection result;
    result.host = direction.ip();
    result.port = direction.port();
    result.server_name = direction.name();
    result.session_token = direction.token_session();
    result.connect_id = direction.connect_id();
    result.ping = static_cast<int32_t>(direction.ping());
    return result;
}

SpeedTestSession::SpeedTestSession(SessionHost& host, SpeedTestDirection direction, Options options)
    : mHost(host), mDirection(std::move(direction)), mOptions(withClock(std::move(options))),
      mTransport(std::make_unique<TCPNetworkTransport>())
{
    // The transport gets the address of the flag that requestStop() sets, which lets a stop reach
    // a call blocked inside the transport.
    mTransport->SetStopFlag(&mTransportStop);
}

// run() disconnects only after its loop ends normally, so a link left open by an exception is
// closed here. Nothing may escape: an exception leaving a destructor ends the program.
SpeedTestSession::~SpeedTestSession()
{
    try {
        if (mTransport->IsConnected())
            mTransport->Disconnect();
    } catch (const std::exception& error) {
        KR_LOG(KR_LOG_WARNING, "%s", error.what());
    } catch (...) {
        KR_LOG(KR_LOG_WARNING, "Failed to disconnect the speed-test link");
    }
}

// Two flags are needed because the bandwidth tests watch mStop while the transport watches
// mTransportStop. The call only raises them and does not wait for run() to return.
void SpeedTestSession::requestStop()
{
    mStop.store(1);
    mTransportStop.store(true);
}

void SpeedTestSession::run()
{
    const std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread(kThreadName);
    try {
        connect();
        while (!stopRequested()) {
            monitor->tick();
            sendKeepAliveWhenDue();
            if (!mTransport->HasMessage()) {
                // Waiting instead of polling the socket flat out.
                std::this_thread::sleep_for(kIdleWait);
                continue;
            }
            const ByteArray frame = mTransport->Receive();
            if (!dispatch(TransportMessage(frame.data(), frame.count())))
                break;
        }
        // The exchange is already over, so a failing disconnect is only noted in the monitor.
        // Without this inner try it would reach the handlers below and could be posted as an
        // error.
        try {
            mTransport->Disconnect();
        } catch (...) {
            monitor->error("Unknown error");
        }
    } catch (const BehaviorException& failure) {
        monitor->error(failure.what());
        // Posted whether or not a stop was requested, unlike the transport failures below.
        mHost.pool().post<ErrorMessage>(failure.title(), failure.text(), failure.code(), false);
    } catch (const TransportException& failure) {
        // A stop ends a blocking receive with a failure that nobody needs to see.
        monitor->error(failure.what());
        if (!stopRequested())
            mHost.pool().post<ErrorMessage>(failure.what(), PlayerErrorInternal, false);
    } catch (...) {
        monitor->error("Unknown error");
        mHost.pool().post<ErrorMessage>("Unknown error", PlayerErrorInternal, false);
    }
}

void SpeedTestSession::connect()
{
    if (mTransport->IsConnected())
        return;
    // Checked before Connect(), so a missing key opens no connection. The exception reaches run(),
    // which posts it as an error message.
    if (mOptions.server_modulus.empty())
        throw TransportException("The game server's public key is not configured");
    mTransport->Connect(mDirection.host, mDirection.port, true);
    mTransport->EnableEncryption(mOptions.server_modulus);
    // The interval is counted from the connection, so the first keep-alive is not due straight
    // away.
    mLastKeepAlive = mOptions.now_seconds();
}

void SpeedTestSession::sendKeepAliveWhenDue()
{
    const int64_t now = mOptions.now_seconds();
    // One second apart gives 1000000, which is below the limit of 1001000, and nothing is sent;
    // two seconds give 2000000 and the keep-alive goes out.
    if ((now - mLastKeepAlive) * 1000000 < kKeepAliveMicroseconds)
        return;
    send(protocol::M_KEEP_ALIVE);
    mLastKeepAlive = now;
}

void SpeedTestSession::send(int type, const google::protobuf::MessageLite* message)
{
    mTransport->Send(type, message, false, nullptr);
}

// False means the exchange is complete, and only the verdict returns it. Failures reported by the
// server leave as exceptions instead.
bool SpeedTestSession::dispatch(const TransportMessage& message)
{
    switch (message.GetType()) {
    case protocol::M_NOTIFICATION:
        notification(message);
        break;
    case protocol::M_ERROR:
        // This call throws, so control does not run on into the accept case; notCorrect() below
        // ends its case in the same way.
        error(message);
    case protocol::M_ACCEPT:
        accept();
        break;
    case protocol::M_KEEP_ALIVE:
        break;
    case protocol::M_MESSAGE_NOT_CORRECT:
        notCorrect();
    case protocol::M_UNSUPPORTED:
        unsupported(message);
        break;
    case protocol::SC_AUTH_SUCCESS:
        authSuccess();
        break;
    case protocol::SC_TCP_TEST_START:
        tcpTestStart(message);
        break;
    case protocol::SC_UDP_TEST_START:
        // Posted before udpTestStart(), which blocks until its test is done, so the TCP figure is
        // available while the UDP test runs. It is 0 if the TCP test failed or was disabled.
        mHost.pool().post<ArgsMessageBase<float>>(PLAYERMSG_SPEED_TEST_RESULT, mTcpBandwidth);
        udpTestStart(message);
        break;
    case protocol::SC_QUALITY_VERDICT:
        qualityVerdict(message);
        return false;
    default:
        undefined(message);
        break;
    }
    return true;
}

// Ties this link to the session the manager arranged: the server name, token, connection id and
// ping are passed on from the direction.
void SpeedTestSession::accept()
{
    protocol::cs::SpeedTest request;
    request.set_server_name(mDirection.server_name);
    request.set_token_session(mDirection.session_token);
    request.set_id_connect(mDirection.connect_id);
    request.set_language(mOptions.russian ? protocol::LANGUAGE_RU : protocol::LANGUAGE_EN);
    request.set_ping(mDirection.ping);
    KR_LOG(KR_LOG_INFO, "C: CS_SPEED_TEST: language %s", mOptions.russian ? "ru" : "en");
    send(protocol::CS_SPEED_TEST, &request);
}

void SpeedTestSession::authSuccess()
{
    KR_LOG(KR_LOG_INFO, "GS: SC_AUTH_SUCCESS");
    // The progress steps rise through the exchange: 69 here, 70 at the TCP start and 80 at the UDP
    // start.
    postProgress(69, static_cast<int32_t>(GUIText::PROG_LOOKING_FOR_SERVER));
    send(protocol::CS_TCP_TEST_REQUEST);
}

void SpeedTestSession::tcpTestStart(const TransportMessage& message)
{
    // Cleared first, so a failed or disabled test leaves 0 and not an earlier figure.
    mTcpBandwidth = 0.0f;
    KR_LOG(KR_LOG_INFO, "GS: SC_START_TCP_TEST");
    postProgress(70, static_cast<int32_t>(GUIText::PROG_SPEED_TEST));
    const auto start = parse<protocol::sc::TcpTestStart>(message);
    const char* host = mDirection.host.c_str();
    // A disabled test is only logged, and the UDP request below is still sent so that the exchange
    // can go on to its verdict.
    if (mOptions.network_test_disabled) {
        logNetworkTestDisabled("TCP", host, start.port(), start.time());
    } else {
        KR_LOG(KR_LOG_INFO, "start SpeedTestTCP = %s:%d (%d)", host, start.port(), start.time());
        const bool finished = runBandwidthTest("krnet_run_test_tcp_client", [&] {
            double bandwidth = 0.0;
            const int result =
                krnet_run_test_tcp_client(host, static_cast<uint16_t>(start.port()), static_cast<uint32_t>(start.time()),
                                          kConnectTimeoutSeconds, &bandwidth, &mStop);
            // A negative result means failure and leaves mTcpBandwidth at 0. The bandwidth is
            // divided by 1024 for the log, so 20480 appears as 20.000 MBit/s, while the undivided
            // value is what gets stored.
            if (result >= 0) {
                KR_LOG(KR_LOG_INFO, "krnet_run_test_tcp_client result: %d, Bandwidth: %0.03f MBit/s", result,
                       bandwidth / 1024.0);
                mTcpBandwidth = static_cast<float>(bandwidth);
            } else {
                KR_LOG(KR_LOG_ERROR, "krnet_run_test_tcp_client failed with result: %d, Bandwidth: %0.03f MBit/s",
                       result, bandwidth / 1024.0);
            }
        });
        // Only a stop gives false. A test that failed or threw still counts as finished, and the
        // UDP test is requested.
        if (!finished)
            return;
    }
    send(protocol::CS_UDP_TEST_REQUEST);
}

void SpeedTestSession::udpTestStart(const TransportMessage& message)
{
    KR_LOG(KR_LOG_INFO, "GS: SC_START_UDP_TEST");
    postProgress(80, static_cast<int32_t>(GUIText::PROG_SPEED_TEST));
    const auto start = parse<protocol::sc::UdpTestStart>(message);
    const char* host = mDirection.host.c_str();
    if (mOptions.network_test_disabled) {
        logNetworkTestDisabled("UDP", host, start.port(), start.time());
        return;
    }
    KR_LOG(KR_LOG_INFO, "start onSpeedTestUDP = %s:%d (%d)", host, start.port(), start.time());
    // The TCP bandwidth measured earlier is handed to the UDP client, so the TCP test has to come
    // first.
    runBandwidthTest("krnet_run_test_udp_client", [&] {
        uint32_t packets = 0, errors = 0, out_of_order = 0;
        const int result = krnet_run_test_udp_client(host, static_cast<uint16_t>(start.port()),
                                                     static_cast<uint32_t>(start.time()), kConnectTimeoutSeconds,
                                                     mTcpBandwidth, &packets, &errors, &out_of_order, &mStop);
        if (result < 0) {
            KR_LOG(KR_LOG_ERROR, "krnet_run_test_udp_client failed with result: %d", result);
            return;
        }
        // With no packets counted the loss is taken as 0, which avoids dividing by zero.
        const float loss = packets != 0 ? static_cast<float>(errors) / static_cast<float>(packets) : 0.0f;
        KR_LOG(KR_LOG_INFO,
               "krnet_run_test_udp_client result: %d. Band width: %0.03f MBit/s, drops: %0.03f%%, send: %d, "
               "loss: %d, reorders: %d",
               result, mTcpBandwidth / 1024.0, loss, packets, errors, out_of_order);
    });
    // The server's verdict follows the UDP test unasked, so nothing is sent here.
}

// Runs the test on the calling thread, so run() sends no keep-alives until it returns. Exceptions
// from the test are logged and absorbed, because one failed measurement does not end the exchange;
// false is returned when the test has returned and a stop is pending.
bool SpeedTestSession::runBandwidthTest(const char* name, const std::function<void()>& test)
{
    routeNetworkTestLog();
    try {
        test();
        // Aborted: the state is being left, so the exchange ends here.
        if (stopRequested())
            return false;
    } catch (const std::exception& failure) {
        KR_LOG(KR_LOG_ERROR, "%s failed with std::exception: %s", name, failure.what());
    } catch (...) {
        KR_LOG(KR_LOG_ERROR, "%s failed with undefined exception!", name);
    }
    unrouteNetworkTestLog();
    return true;
}

void SpeedTestSession::qualityVerdict(const TransportMessage& message)
{
    mHost.pool().post<ServerMessageBase<protocol::sc::QualityVerdict>>(
        PLAYERMSG_QUALITY_VERDICT, parse<protocol::sc::QualityVerdict>(message));
}

void SpeedTestSession::notification(const TransportMessage& message)
{
    KR_LOG(KR_LOG_INFO, "M: M_NOTIFICATION");
    const auto notice = parse<protocol::Notification>(message);
    KR_LOG(KR_LOG_INFO, "Manager notification %s: %s", notificationTypeName(notice.notification_type()),
           notice.message().c_str());
    // The notice goes to the user and the exchange carries on unchanged.
    mHost.notify(notice.message(), NOTIFY_ICON_NONE);
}

void SpeedTestSession::error(const TransportMessage& message)
{
    const auto failure = parse<protocol::Error>(message);
    KR_LOG(KR_LOG_INFO, "M: M_ERROR [%d] [%s] [%s] [%s]", static_cast<int>(failure.error_type()),
           failure.title_message().c_str(), failure.error_message().c_str(), failure.user_message().c_str());
    // Unwinds to run(), which records what() in the monitor and posts the title, text and code as
    // an error message.
    throw BehaviorException(failure.error_message(), failure.error_type(), failure.user_message(),
                            failure.title_message());
}

void SpeedTestSession::notCorrect()
{
    KR_LOG(KR_LOG_ERROR, "M: M_MESSAGE_NOT_CORRECT");
    throw BehaviorException("Message not correct", PlayerErrorInternal, std::string("Message not correct"));
}

void SpeedTestSession::unsupported(const TransportMessage& message)
{
    // The server did not know a message sent from here; this is logged and the loop continues.
    const auto answer = parse<protocol::Unsupported>(message);
    KR_LOG(KR_LOG_INFO, "%s: M_UNSUPPORTED unsupported message [%u]", kLinkName,
           static_cast<unsigned>(answer.messag_type()));
}

void SpeedTestSession::undefined(const TransportMessage& message)
{
    const uint32_t shown = std::min(kUndefinedDumpBytes, message.GetSize());
    // Two digits for each of up to 10 bytes plus the terminator make 21 characters. Each
    // snprintf() writes a terminator that the next one overwrites, so the bytes 0A and FF become
    // "0AFF"; a shorter message prints only the bytes it has.
    char hex[2 * kUndefinedDumpBytes + 1] = {};
    for (uint32_t i = 0; i < shown; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", message.GetData()[i]);
    KR_LOG(KR_LOG_INFO, "%s: PLAYER UNDEFINED MESSAGE: type [%d], size [%u], 10bytes [%.*s]", kLinkName,
           static_cast<int>(message.GetType()), message.GetSize(), static_cast<int>(2 * shown), hex);
    KR_LOG(KR_LOG_INFO, "send: M_UNSUPPORTED");
    // The reply names the type that was not understood. An incoming M_UNSUPPORTED has its own case
    // in dispatch(), so it is not answered with another.
    protocol::Unsupported answer;
    answer.set_messag_type(static_cast<int32_t>(message.GetType()));
    send(protocol::M_UNSUPPORTED, &answer);
}

void SpeedTestSession::postProgress(int32_t percent, int32_t text_index)
{
    // SetProgressMessage takes the text index first, the reverse of this helper. Both are int32_t,
    // so a swapped pair would compile without complaint.
    mHost.pool().post<SetProgressMessage>(text_index, percent);
}
