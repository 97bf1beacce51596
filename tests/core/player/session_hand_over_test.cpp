// The session's hand-over from link to link end to end: the real Player with its PlayerSession
// and its session start, stepped with the recording platform context, against scripted Python
// peers on loopback (tests/peers/control_peer.py as manager, game server and game controller;
// tests/peers/krns_peer.py as the game server's bandwidth-test ports).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "link_peer.h"
#include "network.client-server.pb.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "player/connections/player_session.h"
#include "player/session_start/session_start.h"
#include "player/states/connecting_states.h"
#include "player_fixture.h"
#include "poll_until.h"
#include "scoped_setting.h"

namespace {

using namespace std::chrono_literals;
namespace protocol = jx::network::protocol;

// Marks where the chain under test ends: with the services refused, the session cannot move on
// from initialization, so that is the last state the tests wait for.
class NoServices : public ServiceConnector {
public:
    // Connects nothing: the session stays in the initialization state.
    bool connectServices(const StreamEndpoints&) override { return false; }
};

// Supplies the states SessionStart would get from outside for context tests, speed tests and
// partner launches. They are all null because a launch by token, the only kind used here, is
// expected to pass through none of them.
class NoOtherStates : public SessionStartStates {
public:
    std::unique_ptr<AbstractPlayerState> contextTestState(StateHost&) override { return nullptr; }
    std::unique_ptr<AbstractPlayerState> speedTestState(StateHost&, const protocol::mc::DirectionSpeedTest&) override
    {
        return nullptr;
    }
    std::unique_ptr<AbstractPlayerState> partnerLaunchState(StateHost&, const std::string&, const kr_args&) override
    {
        return nullptr;
    }
};

// Turns two hex digits into one byte, so "0aff" gives 0x0a and 0xff. A single digit left at the
// end is dropped, and std::stoi throws on a pair that does not start with a hex digit.
std::string bytes_from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// True when every value of `wanted` appears in `seen` in this order.
bool in_order(const std::vector<int64_t>& seen, const std::vector<int64_t>& wanted)
{
    auto at = seen.begin();
    for (const int64_t value : wanted) {
        at = std::find(at, seen.end(), value);
        if (at == seen.end())
            return false;
        // Moves past the match, so a value wanted twice must also be seen twice. Other values may
        // lie between: {60, 65} is found in {60, 62, 65} but not in {65, 60}.
        ++at;
    }
    return true;
}

// Puts the real PlayerSession and SessionStart into the fixture's world. run_chain() starts the
// peers and steps the client to initialization; the tests then read what the peers received, the
// states passed and the progress shown.
class SessionHandOver : public PlayerFixture {
protected:
    void prepare_launch() override
    {
        // A factory and not an object, because the session needs the Player and its connection
        // manager, which exist only once the launch is under way.
        world().make_session = [](StateHost& player) {
            return std::make_unique<PlayerSession>(&player, player.connectionManager());
        };
        session_start_ = std::make_unique<SessionStart>(services_, states_);
        // The world gets a plain pointer while the fixture keeps ownership, so the object must
        // outlive the launch.
        world().session_start = session_start_.get();
    }
    void TearDown() override
    {
        // The launch has to end first, since the world still points at the session start that the
        // next line destroys.
        end_launch();
        session_start_.reset();
    }

    // Runs the chain with the game server's test ports (0: none is tried) until the game
    // controller's link is accepted and the initialization state is current.
    void run_chain(uint16_t tcp_port, uint16_t udp_port)
    {
        // The peers are started from the far end of the chain backwards, because each answer must
        // contain the port of the next peer: the game controller's goes into Play, the game
        // server's into DirectionPlay.
        LinkPeer game_controller("plain", key_.key());
        const std::string play = R"({"type":1027,"class":"server_client.Play","fields":{"control_port":7001,)"
                                 R"("video_port":7002,"audio_port":7003,"log_port":)" +
                                 std::to_string(game_controller.port()) +
                                 R"(,"control_token":11,"video_token":12,"audio_token":13,"log_token":14}})";
        // Each rule sends its answer when a message of the type in "on" arrives, so the client
        // sets the pace: 769 is answered with 1025, 770 with the TCP test port, 771 with the UDP
        // test port and 773 with Play.
        game_server_.emplace(
            "encrypted", key_.key(),
            R"([{"on":"open","send":[{"type":3}]},)"
            R"({"on":17,"send":[{"type":17,"class":"Capabilities"}]},)"
            R"({"on":769,"send":[{"type":1025}]},)"
            R"({"on":770,"send":[{"type":1026,"class":"server_client.TcpTestStart","fields":{"port":)" +
                std::to_string(tcp_port) +
                R"(,"time":1}}]},)"
                R"({"on":771,"send":[{"type":1032,"class":"server_client.UdpTestStart","fields":{"port":)" +
                std::to_string(udp_port) + R"(,"time":1}}]},)"
                                           R"({"on":773,"send":[)" +
                play + "]}]");
        // The name is longer than its 16-byte field; the token shorter.
        manager_.emplace("encrypted", key_.key(),
                         R"([{"on":"open","send":[{"type":3}]},)"
                         R"({"on":17,"send":[{"type":2053,"class":"manager_client.DirectionPlay","fields":{)"
                         R"("user_id":"77","token_session":"dG9rZW4=","port":)" +
                             std::to_string(game_server_->port()) +
                             R"(,"name":"c2VydmVyLW5hbWUtbG9uZ2VyLXg=","ip":"127.0.0.1",)"
                             R"("session_id":"4294967298","connect_id":"5"}}]}])");

        io_->args.behaviour = KR_BEHAVIOUR_TOKEN;
        std::strcpy(io_->args.host, "127.0.0.1");
        // The client is told only the manager's address. It has to learn the other two from the
        // answers.
        io_->args.port = manager_->port();
        std::strcpy(io_->args.token, "launch-token");
        // Runs one step per poll and notes the state only when it differs from the last one noted,
        // so states_seen_ lists transitions, not steps. The Player or its state may not exist yet,
        // hence the checks.
        const auto pump = [this] {
            step();
            if (Player* player = current_player(); player && player->currentState())
                if (states_seen_.empty() || states_seen_.back() != player->currentState()->id())
                    states_seen_.push_back(player->currentState()->id());
        };
        // The manager says goodbye when the game server has accepted the client, while the
        // session goes on.
        EXPECT_TRUE(manager_->wait_for("RECV 20 ", pump, 20s));
        // The client sends 773 only after its TCP and UDP test requests, so this wait also spans
        // both measurements when they are enabled.
        EXPECT_TRUE(game_server_->wait_for("RECV 773 ", pump, 30s));
        EXPECT_TRUE(game_controller.wait_for("ACCEPTED", pump, 20s));
        EXPECT_TRUE(kr_test::poll_until(
            [this] { return !states_seen_.empty() && states_seen_.back() == PlayerStateIdInitialization; }, pump,
            10s));
    }

    // What the client sent the game server, keep-alives left out.
    std::vector<int> game_server_exchange() const
    {
        // How many keep-alives are sent depends on timing, so leaving them in would make an exact
        // comparison unreliable.
        std::vector<int> exchange;
        for (const int type : game_server_->received_types())
            if (type != protocol::M_KEEP_ALIVE)
                exchange.push_back(type);
        return exchange;
    }
    // Shared by both tests because the client sends the same messages whether or not it measures
    // the network.
    const std::vector<int> kFullExchange = {protocol::M_CAPABILITIES, protocol::CS_AUTH, protocol::CS_TCP_TEST_REQUEST,
                                            protocol::CS_UDP_TEST_REQUEST, protocol::CS_WAIT_PLAY};

    std::vector<int64_t> progress()
    {
        std::vector<int64_t> percents;
        for (const WorldEvent& event : world().of_kinds({WorldEvent::Kind::ProgressShown}))
            percents.push_back(event.number);
        return percents;
    }

    InstalledTestKey key_;
    // Declared before session_start_, which is built from this and states_, so that both are
    // destroyed after it.
    NoServices services_;
    NoOtherStates states_;
    std::unique_ptr<SessionStart> session_start_;
    std::optional<LinkPeer> manager_;
    std::optional<LinkPeer> game_server_;
    std::vector<PlayerStateId> states_seen_;
};

TEST_F(SessionHandOver, WithTheNetworkTestTheClientMeasuresThenReachesTheGameController)
{
    // The peers are given this key when they are created, so a failed installation is reported
    // here and not as a timeout later.
    ASSERT_NE(key_.key(), nullptr);
    ChildProcess tcp({kPeerPython, peers_dir() + "/krns_peer.py", "bandwidth", "--protocol", "tcp", "--duration", "1",
                      "--timeout", "15"});
    ChildProcess udp({kPeerPython, peers_dir() + "/krns_peer.py", "bandwidth", "--protocol", "udp", "--duration", "1",
                      "--timeout", "15"});
    const int tcp_port = tcp.read_port();
    const int udp_port = udp.read_port();
    // Checked while still an int: a port that could not be read would turn into a plausible number
    // once narrowed to uint16_t.
    ASSERT_GT(tcp_port, 0);
    ASSERT_GT(udp_port, 0);
    ASSERT_NO_FATAL_FAILURE(run_chain(static_cast<uint16_t>(tcp_port), static_cast<uint16_t>(udp_port)));

    // An exact comparison, so an additional state or a return to an earlier one fails too.
    EXPECT_EQ(states_seen_, (std::vector<PlayerStateId>{PlayerStateIdResolveServer, PlayerStateIdResolveGame,
                                                         PlayerStateIdInitialization}));
    EXPECT_EQ(game_server_exchange(), kFullExchange);
    const std::vector<std::string> auth_lines = game_server_->lines("RECV 769 ");
    ASSERT_EQ(auth_lines.size(), 1u);
    protocol::cs::Auth auth;
    // The prefix "RECV 769 " is nine characters long and the rest of the line is the message in
    // hex.
    ASSERT_TRUE(auth.ParseFromString(bytes_from_hex(auth_lines[0].substr(9))));
    // Sixteen characters, the full width of the field: the longer name is cut off with no room for
    // a terminator.
    EXPECT_EQ(auth.server_name(), "server-name-long");
    // The shorter token keeps its padding: 5 characters plus 11 zero bytes make the 16 of the
    // field.
    EXPECT_EQ(auth.token_session(), std::string("token") + std::string(11, '\0'));
    // Equal to 2^32 + 2, so an id squeezed through 32 bits anywhere on the way would arrive as 2.
    EXPECT_EQ(auth.id_session(), 4294967298LL);
    EXPECT_EQ(auth.id_user(), 77);
    EXPECT_EQ(auth.id_connect(), 5);
    // Only the order of these milestones is fixed. Further percentages between them are allowed.
    EXPECT_TRUE(in_order(progress(), {60, 65, 68, 69, 70, 80, 95, 97})) << ::testing::PrintToString(progress());
}

TEST_F(SessionHandOver, WithoutTheNetworkTestBothRequestsFollowAtOnce)
{
    ASSERT_NE(key_.key(), nullptr);
    // Stays in force until the end of the test, so it covers the whole chain.
    const kr_test::ScopedSetting disabled{KR_ENV_PLAYER_DISABLE_NETTEST, 1};
    // Ports nobody listens on: a test that ran would fail, not hang.
    ASSERT_NO_FATAL_FAILURE(run_chain(1, 1));
    // Turning the measurement off does not drop the TCP and UDP requests: the game server sends
    // Play only in answer to 773, and the client still asks for both tests before that.
    EXPECT_EQ(game_server_exchange(), kFullExchange);
    EXPECT_EQ(states_seen_.back(), PlayerStateIdInitialization);
}

}  // namespace
