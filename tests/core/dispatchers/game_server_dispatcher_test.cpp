// The game-server dispatcher on a recording link and a recording host: the exchange from the
// game server's acceptance to SC_PLAY, and the bandwidth tests measured for real against the
// Python test servers (tests/peers/krns_peer.py) on loopback, on the dispatcher's test threads.
// Also the links' teardown while a dispatcher's worker thread sends its answer.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "closed_port.h"
#include "log_capture.h"
#include "network.client-server.pb.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "network.server-client.pb.h"
#include "player/connections/manager_connection.h"
#include "player/dispatchers/game_server_dispatcher.h"
#include "player/player_messages.h"
#include "poll_until.h"
#include "received_message.h"
#include "recording_host.h"
#include "scoped_setting.h"

namespace protocol = jx::network::protocol;

namespace {

using namespace std::chrono_literals;

template <class Start>
ProtobufMessage test_start(uint32_t type, int32_t port, int32_t seconds)
{
    Start start;
    start.set_port(port);
    start.set_time(seconds);
    return received_message(type, &start);
}

// The game server's bandwidth-test port of this protocol ("tcp", "udp"), serving for `seconds`.
ChildProcess bandwidth_server(const std::string& protocol_name, int seconds)
{
    return ChildProcess({kPeerPython, peers_dir() + "/krns_peer.py", "bandwidth", "--protocol", protocol_name,
                         "--duration", std::to_string(seconds), "--timeout", std::to_string(seconds + 10)});
}

class GameServerDispatcherTest : public ::testing::Test {
protected:
    // The posted messages since the last call: progress as "percent/text", others by id.
    std::vector<std::string> drain_posted()
    {
        std::vector<std::string> posted;
        for (ThreadMessageLockedIterator message(host_.pool()); message.valid(); message.next()) {
            const ThreadMessageBase& current = *message.current();
            if (current.type() == PLAYERMSG_SET_PROGRESS) {
                const auto& progress = static_cast<const SetProgressMessage&>(current);
                posted.push_back(std::to_string(progress.percent()) + "/" + std::to_string(progress.textIndex()));
            } else if (current.type() == PLAYERMSG_PLAY) {
                play_ = static_cast<const ServerMessageBase<protocol::sc::Play>&>(current).message();
                posted.push_back("play");
            } else {
                posted.push_back("message " + std::to_string(current.type()));
            }
        }
        return posted;
    }
    std::vector<int> sent_types()
    {
        std::vector<int> types;
        for (const RecordingLink::Sent& sent : link_.sent_copy())
            types.push_back(sent.type);
        return types;
    }
    bool sent_count_is(size_t count) { return link_.sent_copy().size() == count; }

    // The session token is shorter than its 16-byte field and distinctive enough to be found
    // in a log line.
    static constexpr const char* kSessionToken = "tk-5e3r1";

    void start_session(const std::string& host = "127.0.0.1")
    {
        dispatcher_->SetSessionParams(7, 1001, 0x1'0000'0002LL, "server-name-longer-than-16", kSessionToken, host);
    }

    RecordingHost host_;
    RecordingLink link_;
    std::unique_ptr<GameServerDispatcher> dispatcher_ = std::make_unique<GameServerDispatcher>(&host_, &link_, "GS");
    protocol::sc::Play play_;
};

TEST_F(GameServerDispatcherTest, WithoutTheNetworkTestTheExchangeRunsFromAcceptanceToPlay)
{
    const kr_test::ScopedSetting disabled{KR_ENV_PLAYER_DISABLE_NETTEST, 1};
    dispatcher_ = std::make_unique<GameServerDispatcher>(&host_, &link_, "GS");
    start_session();
    LogCapture log;

    dispatcher_->Dispatch(received_message(protocol::M_ACCEPT));
    EXPECT_EQ(host_.calls(), std::vector<HostCall>({{HostCall::Kind::DisconnectLink, "MANAGER_CONNECTION"}}));
    EXPECT_EQ(drain_posted(), std::vector<std::string>({"65/85"}));

    dispatcher_->Dispatch(received_message(protocol::M_CAPABILITIES));
    dispatcher_->Dispatch(received_message(protocol::SC_AUTH_SUCCESS));
    dispatcher_->Dispatch(test_start<protocol::sc::TcpTestStart>(protocol::SC_TCP_TEST_START, 5001, 3));
    dispatcher_->Dispatch(test_start<protocol::sc::UdpTestStart>(protocol::SC_UDP_TEST_START, 5002, 3));
    EXPECT_EQ(drain_posted(), std::vector<std::string>({"68/85", "69/85", "70/86", "80/86"}));
    // Every answer at once: no test thread was started.
    EXPECT_EQ(sent_types(), std::vector<int>({protocol::M_CAPABILITIES, protocol::CS_AUTH,
                                              protocol::CS_TCP_TEST_REQUEST, protocol::CS_UDP_TEST_REQUEST,
                                              protocol::CS_WAIT_PLAY}));
    EXPECT_TRUE(log.wait_for("Network Test TCP was queried by server, but it had been disabled by client "
                             "configuration. Query settings: 127.0.0.1:5001 (3)"));

    const std::vector<RecordingLink::Sent> sent = link_.sent_copy();
    protocol::Capabilities capabilities;
    ASSERT_TRUE(capabilities.ParseFromString(sent[0].body));
    EXPECT_EQ(capabilities.ByteSizeLong(), 0u);
    protocol::cs::Auth auth;
    ASSERT_TRUE(auth.ParseFromString(sent[1].body));
    EXPECT_EQ(auth.id_session(), 0x1'0000'0002LL);
    EXPECT_EQ(auth.id_user(), 1001);
    EXPECT_EQ(auth.id_connect(), 7);
    EXPECT_EQ(auth.server_name(), "server-name-long");
    EXPECT_EQ(auth.token_session(), std::string(kSessionToken) + std::string(8, '\0'));

    protocol::sc::Play play;
    play.set_control_port(1);
    play.set_video_port(2);
    play.set_audio_port(3);
    play.set_log_port(4);
    play.set_control_token(5);
    play.set_video_token(6);
    play.set_audio_token(7);
    play.set_log_token(8);
    dispatcher_->Dispatch(received_message(protocol::SC_PLAY, &play));
    EXPECT_EQ(drain_posted(), std::vector<std::string>({"95/87", "play"}));
    // A copy of every field goes to the Player.
    EXPECT_EQ((std::vector<int32_t>{play_.control_port(), play_.video_port(), play_.audio_port(), play_.log_port(),
                                    play_.control_token(), play_.video_token(), play_.audio_token(),
                                    play_.log_token()}),
              (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(log.wait_for("PLAYERMSG_PLAY: bandwidth:0.000, drops: 0.000"));
    // The token never reaches the log.
    log.flush();
    EXPECT_TRUE(log.matching(kSessionToken).empty());
}

TEST_F(GameServerDispatcherTest, WhetherTheNetworkTestRunsIsReadAtEachTestStart)
{
    struct Case {
        const char* name;
        bool disabled_at_construction;
        bool disabled_at_start;
    };
    const Case cases[] = {
        {"switched off after the link opened", false, true},
        {"switched on after the link opened", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dispatcher_.reset();  // its test thread has ended: what it sent can go
        link_.sent.clear();
        {
            const kr_test::ScopedSetting setting{KR_ENV_PLAYER_DISABLE_NETTEST, c.disabled_at_construction ? 1 : 0};
            dispatcher_ = std::make_unique<GameServerDispatcher>(&host_, &link_, "GS");
        }
        start_session();
        const kr_test::ScopedSetting setting{KR_ENV_PLAYER_DISABLE_NETTEST, c.disabled_at_start ? 1 : 0};
        LogCapture log;
        dispatcher_->Dispatch(
            test_start<protocol::sc::TcpTestStart>(protocol::SC_TCP_TEST_START, kr_test::closed_port(), 1));
        if (c.disabled_at_start) {
            // Answered at once, on the step thread.
            EXPECT_EQ(sent_types(), std::vector<int>({protocol::CS_UDP_TEST_REQUEST}));
            EXPECT_TRUE(log.wait_for("Network Test TCP was queried by server, but it had been disabled"));
        } else {
            EXPECT_TRUE(log.wait_for("start SpeedTestTCP = 127.0.0.1:"));
            EXPECT_TRUE(kr_test::poll_until([&] { return sent_count_is(1); }, {}, 20s));
        }
    }
}

TEST_F(GameServerDispatcherTest, BothTestsMeasureTheGameServersTestPortsThenAskForTheNextStep)
{
    start_session();
    LogCapture log;
    ChildProcess tcp_server = bandwidth_server("tcp", 1);
    const int tcp_port = tcp_server.read_port();
    ASSERT_GT(tcp_port, 0);
    dispatcher_->Dispatch(test_start<protocol::sc::TcpTestStart>(protocol::SC_TCP_TEST_START, tcp_port, 1));
    ASSERT_TRUE(kr_test::poll_until([&] { return sent_count_is(1); }, {}, 20s));
    EXPECT_EQ(sent_types(), std::vector<int>({protocol::CS_UDP_TEST_REQUEST}));
    EXPECT_TRUE(log.wait_for("krnet_run_test_tcp_client result: 0, Band width: "));

    ChildProcess udp_server = bandwidth_server("udp", 1);
    const int udp_port = udp_server.read_port();
    ASSERT_GT(udp_port, 0);
    dispatcher_->Dispatch(test_start<protocol::sc::UdpTestStart>(protocol::SC_UDP_TEST_START, udp_port, 1));
    ASSERT_TRUE(kr_test::poll_until([&] { return sent_count_is(2); }, {}, 20s));
    EXPECT_EQ(sent_types().back(), protocol::CS_WAIT_PLAY);
    EXPECT_TRUE(log.wait_for("krnet_run_test_udp_client result: 0. Band width: "));

    dispatcher_->Dispatch(received_message(protocol::SC_PLAY));
    log.flush();
    const std::vector<std::string> play_lines = log.matching("PLAYERMSG_PLAY: bandwidth:");
    ASSERT_EQ(play_lines.size(), 1u);
    EXPECT_EQ(play_lines[0].find("bandwidth:0.000,"), std::string::npos) << play_lines[0];
}

TEST_F(GameServerDispatcherTest, AFailedOrImpossibleTestStillAsksForTheNextStep)
{
    start_session();
    LogCapture log;
    dispatcher_->Dispatch(test_start<protocol::sc::TcpTestStart>(protocol::SC_TCP_TEST_START, kr_test::closed_port(), 1));
    ASSERT_TRUE(kr_test::poll_until([&] { return sent_count_is(1); }, {}, 20s));
    EXPECT_TRUE(log.wait_for("krnet_run_test_tcp_client failed with result: -1"));

    // Ports that are none and negative durations are not tried; they count as failed tests.
    struct Case {
        uint32_t type;
        int32_t port;
        int32_t seconds;
        int answer;
    };
    const Case cases[] = {
        {protocol::SC_TCP_TEST_START, 0, 1, protocol::CS_UDP_TEST_REQUEST},
        {protocol::SC_TCP_TEST_START, 70000, 1, protocol::CS_UDP_TEST_REQUEST},
        {protocol::SC_UDP_TEST_START, -5, 1, protocol::CS_WAIT_PLAY},
        {protocol::SC_UDP_TEST_START, 5000, -1, protocol::CS_WAIT_PLAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const size_t before = link_.sent_copy().size();
        dispatcher_->Dispatch(c.type == protocol::SC_TCP_TEST_START
                                  ? test_start<protocol::sc::TcpTestStart>(c.type, c.port, c.seconds)
                                  : test_start<protocol::sc::UdpTestStart>(c.type, c.port, c.seconds));
        ASSERT_EQ(link_.sent_copy().size(), before + 1);
        EXPECT_EQ(sent_types().back(), c.answer);
    }
    EXPECT_TRUE(log.wait_for("GS: TCP test start with port 70000 and time 1 is malformed; the test is skipped"));

    // The game controller's messages do not belong on this link.
    dispatcher_->Dispatch(received_message(protocol::SC_DEMO_PLAY_END));
    EXPECT_EQ(sent_types().back(), protocol::M_UNSUPPORTED);
}

TEST_F(GameServerDispatcherTest, DestroyingTheDispatcherMidTestEndsTheTestAndSendsNothingMore)
{
    start_session();
    LogCapture log;
    ChildProcess tcp_server = bandwidth_server("tcp", 30);
    const int tcp_port = tcp_server.read_port();
    ASSERT_GT(tcp_port, 0);
    dispatcher_->Dispatch(test_start<protocol::sc::TcpTestStart>(protocol::SC_TCP_TEST_START, tcp_port, 30));
    ASSERT_TRUE(log.wait_for("start SpeedTestTCP = 127.0.0.1:", 10s));

    const auto started = std::chrono::steady_clock::now();
    dispatcher_.reset();  // returns once the test thread has ended
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(link_.sent_copy().empty());
    EXPECT_TRUE(log.wait_for("GS: TCP test ended by the link's closing; nothing more is sent"));
}

// A zone list is answered from a ping thread that sends on the manager link. The link goes
// right after the list is dispatched, so the answer and the teardown overlap; the link must
// have stopped its dispatcher's threads before any part of it goes (the thread sanitizer
// watches the link's virtual table here).
TEST(LinkTeardown, AZoneAnswerInFlightDoesNotRaceTheManagerLinksDestruction)
{
    RecordingHost host;
    const auto transport = std::make_shared<ConnectionManager>(1);
    const ProtobufMessage empty_list = received_message(protocol::MC_ZONE_SERVER_LIST, nullptr);
    // The teardown starts a little later each round, so that some round meets the answer.
    for (int round = 0; round < 200; ++round) {
        auto link = std::make_unique<ManagerConnection>(&host, transport, "M", 6);
        link->dispatcher().Dispatch(empty_list);
        std::this_thread::sleep_for(std::chrono::microseconds(round * 2));
        link.reset();
    }
}

}  // namespace
