#include "player/dispatchers/game_server_dispatcher.h"

#include <exception>
#include <limits>
#include <system_error>

#include "logger/logger.h"
#include "network.client-server.pb.h"
#include "network.pb.h"
#include "network.server-client.pb.h"
#include "player/capabilities_factory.h"
#include "player/dispatchers/dispatcher_log_callback.h"
#include "player/worker_threads.h"
#include "player/player_messages.h"
#include "player/session_host.h"
#include "protocol/fixed_bytes.h"
#include "thread_monitor/thread_monitor_service.h"
#include "ui/gui_texts.h"

namespace protocol = jx::network::protocol;

namespace {

constexpr int32_t kProgressAccepted = 65;
constexpr int32_t kProgressCapabilities = 68;
constexpr int32_t kProgressAuthorised = 69;
constexpr int32_t kProgressTcpTest = 70;
constexpr int32_t kProgressUdpTest = 80;
constexpr int32_t kProgressPlay = 95;

struct TestNames {
    const char* protocol;     // "TCP", "UDP": the disabled-test log line
    const char* thread;       // the watchdog's name of the test thread
    const char* library_call; // the failure log lines
    uint32_t next_request;    // what the client asks for when the test has ended
    int32_t progress;
};

const TestNames& names_of(bool tcp)
{
    static const TestNames kTcp{"TCP", "TCP test", "krnet_run_test_tcp_client", protocol::CS_UDP_TEST_REQUEST,
                                kProgressTcpTest};
    static const TestNames kUdp{"UDP", "UDP test", "krnet_run_test_udp_client", protocol::CS_WAIT_PLAY,
                                kProgressUdpTest};
    return tcp ? kTcp : kUdp;
}

}  // namespace

GameServerDispatcher::GameServerDispatcher(SessionHost* host, ProtocolLink* link, const std::string& name)
    : ProtobufDispatcher(host, link, name, ErrorSeverity::NotCritical)
{
    setHandler(protocol::M_ACCEPT, [this](const ProtobufMessage&) { SendCapabilities(); });
    setHandler(protocol::M_CAPABILITIES, [this](const ProtobufMessage& m) { OnCapabilities(m); });
    setHandler(protocol::SC_AUTH_SUCCESS, [this](const ProtobufMessage&) { AuthSuccess(); });
    setHandler(protocol::SC_TCP_TEST_START, [this](const ProtobufMessage& m) { TestStart(TestKind::Tcp, m); });
    setHandler(protocol::SC_UDP_TEST_START, [this](const ProtobufMessage& m) { TestStart(TestKind::Udp, m); });
    setHandler(protocol::SC_PLAY, [this](const ProtobufMessage& m) { Play(m); });
}

GameServerDispatcher::~GameServerDispatcher() { TcpUpdThreadWait(); }

void GameServerDispatcher::SetSessionParams(int64_t connection_id, int64_t user_id, int64_t session_id,
                                            const std::string& server_name, const std::string& session_token,
                                            const std::string& host)
{
    mSessionParams.connection_id = connection_id;
    mSessionParams.user_id = user_id;
    mSessionParams.session_id = session_id;
    mSessionParams.server_name = fixed_field_bytes(server_name);
    mSessionParams.session_token = fixed_field_bytes(session_token);
    mSessionParams.host = host;
}

void GameServerDispatcher::SendCapabilities()
{
    // The game server has taken the client over: the manager's part of the session is done.
    mHost->disconnectLink(LinkId::Manager);
    mHost->pool().post<SetProgressMessage>(static_cast<int32_t>(GUIText::PROG_LOOKING_FOR_SERVER),
                                           kProgressAccepted);
    protocol::Capabilities capabilities;
    CapabilitiesFactory::PrintCapabilities(capabilities, "GameServerDispatcher::SendCapabilities");
    send(protocol::M_CAPABILITIES, &capabilities);
}

void GameServerDispatcher::OnCapabilities(const ProtobufMessage& message)
{
    mHost->pool().post<SetProgressMessage>(static_cast<int32_t>(GUIText::PROG_LOOKING_FOR_SERVER),
                                           kProgressCapabilities);
    // Logged only: the game server's capabilities change nothing on the client.
    protocol::Capabilities capabilities;
    parseBody(message, capabilities);
    CapabilitiesFactory::PrintCapabilities(capabilities, "GameServerDispatcher::ReceiveCapabilities");
    SendAuth();
}

void GameServerDispatcher::SendAuth()
{
    protocol::cs::Auth auth;
    auth.set_id_session(mSessionParams.session_id);
    auth.set_id_user(mSessionParams.user_id);
    auth.set_server_name(mSessionParams.server_name);
    auth.set_token_session(mSessionParams.session_token);
    auth.set_id_connect(mSessionParams.connection_id);
    send(protocol::CS_AUTH, &auth);
}

void GameServerDispatcher::AuthSuccess()
{
    mHost->pool().post<SetProgressMessage>(static_cast<int32_t>(GUIText::PROG_LOOKING_FOR_SERVER),
                                           kProgressAuthorised);
    send(protocol::CS_TCP_TEST_REQUEST, nullptr);
}

void GameServerDispatcher::TestStart(TestKind kind, const ProtobufMessage& message)
{
    const bool tcp = kind == TestKind::Tcp;
    const TestNames& names = names_of(tcp);
    mHost->pool().post<SetProgressMessage>(static_cast<int32_t>(GUIText::PROG_SPEED_TEST), names.progress);
    // Both start messages have the same fields.
    protocol::sc::TcpTestStart tcp_start;
    protocol::sc::UdpTestStart udp_start;
    if (tcp) {
        parseBody(message, tcp_start);
        mTcpBandwidth.store(0.0f);
    } else {
        parseBody(message, udp_start);
    }
    const int32_t port = tcp ? tcp_start.port() : udp_start.port();
    const int32_t seconds = tcp ? tcp_start.time() : udp_start.time();
    const char* const host = mSessionParams.host.c_str();

    // Read at every start: the setting may change while the link is up.
    if (mHost->settings().integer(KR_ENV_PLAYER_DISABLE_NETTEST) != 0) {
        KR_LOG(KR_LOG_INFO,
               "Network Test %s was queried by server, but it had been disabled by client configuration. "
               "Query settings: %s:%d (%d)",
               names.protocol, host, port, seconds);
        send(names.next_request, nullptr);
        return;
    }
    // A port that is no port, or a negative duration, cannot be tested: the test counts as
    // failed, which the game server judges like any other failed test.
    if (port <= 0 || port > std::numeric_limits<uint16_t>::max() || seconds < 0) {
        KR_LOG(KR_LOG_ERROR, "GS: %s test start with port %d and time %d is malformed; the test is skipped",
               names.protocol, port, seconds);
        send(names.next_request, nullptr);
        return;
    }
    // An earlier test still running is left running; it sends its own request when it ends.
    try {
        mTestThreads.emplace_back([this, kind, port, seconds] {
            RunTestThread(kind, static_cast<uint16_t>(port), static_cast<uint32_t>(seconds));
        });
    } catch (const std::system_error& error) {
        KR_LOG(KR_LOG_ERROR, "GS: the %s thread could not start: %s", names.thread, error.what());
        send(names.next_request, nullptr);
    }
}

void GameServerDispatcher::RunTestThread(TestKind kind, uint16_t port, uint32_t seconds)
{
    const TestNames& names = names_of(kind == TestKind::Tcp);
    // Registered but never ticking: a test blocks for its whole duration.
    const std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread(names.thread);
    {
        const KrnetLogRouting routing(KR_LOG_HI_DEBUG);
        try {
            if (kind == TestKind::Tcp)
                TcpTest(port, seconds);
            else
                UdpTest(port, seconds);
        } catch (const std::exception& error) {
            monitor->error(error.what());
            KR_LOG(KR_LOG_ERROR, "%s failed with std::exception: %s", names.library_call, error.what());
        } catch (...) {
            monitor->error("Unknown error");
            KR_LOG(KR_LOG_ERROR, "%s failed with undefined exception!", names.library_call);
        }
    }
    // The abort flag is set only while the dispatcher goes: its link is closing, and a request
    // now would be the last words of a session that has ended.
    if (mAbort.load() != 0) {
        KR_LOG(KR_LOG_INFO, "GS: %s ended by the link's closing; nothing more is sent", names.thread);
        return;
    }
    send(names.next_request, nullptr);
}

void GameServerDispatcher::TcpTest(uint16_t port, uint32_t seconds)
{
    const char* const host = mSessionParams.host.c_str();
    KR_LOG(KR_LOG_INFO, "start SpeedTestTCP = %s:%d (%d)", host, port, seconds);
    double bandwidth = 0.0;
    const int result = krnet_run_test_tcp_client(host, port, seconds, kConnectTimeoutSeconds, &bandwidth, &mAbort);
    // The library measures kbit/s; the lines keep the unit the service's log readers know.
    if (result < 0) {
        KR_LOG(KR_LOG_ERROR, "krnet_run_test_tcp_client failed with result: %d, Band width: %0.03f MBit/s", result,
               bandwidth);
        return;
    }
    KR_LOG(KR_LOG_INFO, "krnet_run_test_tcp_client result: %d, Band width: %0.03f MBit/s", result, bandwidth);
    mTcpBandwidth.store(static_cast<float>(bandwidth));
}

void GameServerDispatcher::UdpTest(uint16_t port, uint32_t seconds)
{
    const char* const host = mSessionParams.host.c_str();
    KR_LOG(KR_LOG_INFO, "start onSpeedTestUDP = %s:%d (%d)", host, port, seconds);
    // The UDP test streams at the rate the TCP test measured (the library raises 0 to its
    // minimum).
    const float rate = mTcpBandwidth.load();
    uint32_t packets = 0;
    uint32_t errors = 0;
    uint32_t out_of_order = 0;
    const int result = krnet_run_test_udp_client(host, port, seconds, kConnectTimeoutSeconds, rate, &packets, &errors,
                                                 &out_of_order, &mAbort);
    // Without a single packet the ratio is not a number; it only reaches the log.
    const float drops = static_cast<float>(errors) / static_cast<float>(packets);
    mUdpDropRatio.store(drops);
    if (result < 0) {
        KR_LOG(KR_LOG_ERROR, "krnet_run_test_udp_client failed with result: %d", result);
        return;
    }
    KR_LOG(KR_LOG_INFO,
           "krnet_run_test_udp_client result: %d. Band width: %0.03f MBit/s, drops: %0.03f%%, send: %d, loss: %d, "
           "reorders: %d",
           result, rate, drops, packets, errors, out_of_order);
}

void GameServerDispatcher::Play(const ProtobufMessage& message)
{
    mHost->pool().post<SetProgressMessage>(static_cast<int32_t>(GUIText::PROG_STARTING_GAME), kProgressPlay);
    protocol::sc::Play play;
    parseBody(message, play);
    KR_LOG(KR_LOG_DEBUG, "PLAYERMSG_PLAY: bandwidth:%0.3f, drops: %0.3f", mTcpBandwidth.load(),
           mUdpDropRatio.load());
    mHost->pool().post<ServerMessageBase<protocol::sc::Play>>(PLAYERMSG_PLAY, play);
}

void GameServerDispatcher::TcpUpdThreadWait()
{
    mAbort.store(1);
    join_worker_threads(mTestThreads);
}
