// The PlayerSession inside the real Player: the links against the scripted peer, polled one
// event per link in ascending order, the close notice, the chaining rule of errors and the
// keep-alive setting.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "scoped_setting.h"
#include "event_recorder.h"
#include "link_peer.h"
#include "log_capture.h"
#include "network.pb.h"
#include "player/connections/player_session.h"
#include "player_fixture.h"
#include "poll_until.h"
#include "transport/crypto_exception.h"

namespace protocol = jx::network::protocol;

namespace {

constexpr int64_t kSecond = 1000000000;

// A loopback listener that never accepts: a link to it connects (the system completes the
// handshake) and stays silent.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class PlayerSessionTest : public PlayerFixture {
protected:
    void prepare_launch() override
    {
        session_ = nullptr;
        ASSERT_NE(key_, nullptr) << "openssl could not make a test key";
        world().make_session = [this](StateHost& player) {
            auto session = std::make_unique<PlayerSession>(&player, player.connectionManager(),
                                                           [this] { return now_.load(); });
            session_ = session.get();
            return std::unique_ptr<AbstractPlayerSession>(std::move(session));
        };
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        ASSERT_NE(session_, nullptr);
    }

    bool initialize(LinkId link, uint16_t port)
    {
        switch (link) {
        case LinkId::Manager:
            return session_->ManagerInitialize("127.0.0.1", port, 0, "user", "secret", "", nullptr, 0, "", "");
        case LinkId::GameServer:
            return session_->GameServerInitialize("127.0.0.1", port, 1, 2, 3, "server", "token");
        default:
            return session_->GameControllerInitialize("127.0.0.1", port, 42);
        }
    }

    void open(LinkId link, uint16_t port)
    {
        ASSERT_TRUE(initialize(link, port));
        session_->Connect(link);
    }

    // Steps the Player (each step polls the session once) until a state of that name is active.
    bool step_until_active(const std::string& state)
    {
        return kr_test::poll_until([&] { return world().has(activated(state)); }, [&] { step(); });
    }

    const InstalledTestKey installed_key_;
    const TestRsaKey* const key_ = installed_key_.key();
    PlayerSession* session_ = nullptr;
    std::atomic<int64_t> now_{0};
};

// The manager link's connect handler fails (its key is missing): the links after it wait for the
// next poll, and each poll runs at most one event per link.
TEST_F(PlayerSessionTest, ProcessPollsTheLinksInAscendingOrderOneEventEach)
{
    LogCapture capture;
    LinkPeer manager("encrypted", key_);
    LinkPeer game_server("encrypted", key_);
    LinkPeer game_controller(
        "plain", key_,
        R"([{"on": "open", "send": [{"type": 23, "class": "ErrorInfo",
             "fields": {"component_type": 2, "error_code": 7, "error_message": "busy"}}]}])");
    // Each recorder is registered after its link's own handler: once a recorder has seen an
    // event, the link's queue holds it too.
    EventRecorder seen[3];
    const uint16_t ports[3] = {manager.port(), game_server.port(), game_controller.port()};
    for (const LinkId link : kControlLinks) {
        ASSERT_TRUE(initialize(link, ports[connectionId(link)]));
        player().connectionManager()->AddHandler(connectionId(link), seen[connectionId(link)].handler);
        session_->Connect(link);
    }
    ASSERT_TRUE(manager.wait_for("ACCEPTED"));
    ASSERT_TRUE(game_server.wait_for("ACCEPTED"));
    ASSERT_TRUE(game_controller.wait_for("SENT 23"));
    // The connect events, and the controller's message, are in the links' queues.
    ASSERT_TRUE(seen[connectionId(LinkId::Manager)].pumpUntilCount(EventKind::kConnection, 1));
    ASSERT_TRUE(seen[connectionId(LinkId::GameServer)].pumpUntilCount(EventKind::kConnection, 1));
    ASSERT_TRUE(seen[connectionId(LinkId::GameController)].pumpUntilCount(EventKind::kReceive, 1));

    {
        const kr_test::ScopedSetting no_manager_key(KR_ENV_SECURITY_MANAGER_RSA_MODULUS, "");
        EXPECT_THROW(session_->Process(), jx::crypto::exceptions::CryptoException);
    }
    game_server.drain({}, std::chrono::milliseconds(100));
    EXPECT_TRUE(game_server.lines("KEY").empty());

    session_->Process();  // the game server's connect, the controller's connect
    ASSERT_TRUE(game_server.wait_for("KEY"));
    capture.flush();
    EXPECT_TRUE(capture.matching("GC: M_ERROR_INFO").empty());

    session_->Process();  // the controller's message
    capture.flush();
    EXPECT_EQ(capture.matching("GC: M_ERROR_INFO [GAME_CONTROLLER] [7] [busy]").size(), 1u);
}

// The "params, host:" lines of the links' initialisations, from their text on.
std::vector<std::string> initialisation_lines(LogCapture& capture)
{
    std::vector<std::string> lines;
    for (const std::string& entry : capture.entries())
        if (entry.find("params, host:") != std::string::npos)
            lines.push_back(entry.substr(entry.find("params, host:")));
    return lines;
}

// Each link's initialisation logs where it goes, never with what it logs in: the login, the
// password and the tokens stay out of the "params, host:" lines.
TEST_F(PlayerSessionTest, TheInitialisationLinesNameThePeerWithoutCredentials)
{
    LogCapture capture;
    ASSERT_TRUE(session_->ManagerInitialize("127.0.0.1", 1001, 42, "player@example", "PW-SECRET", "TOKEN-SECRET",
                                            nullptr, 0, "", ""));
    ASSERT_TRUE(session_->GameServerInitialize("127.0.0.2", 1002, 1, 2, 3, "server", "SESSION-SECRET"));
    ASSERT_TRUE(session_->GameControllerInitialize("127.0.0.3", 1003, 987654));
    capture.flush();
    const std::vector<std::string> lines = initialisation_lines(capture);
    EXPECT_EQ(lines, (std::vector<std::string>{"params, host: 127.0.0.1:1001, game id: 42",
                                               "params, host: 127.0.0.2:1002", "params, host: 127.0.0.3:1003"}));
    for (const char* secret : {"player@example", "PW-SECRET", "TOKEN-SECRET", "SESSION-SECRET", "987654"})
        EXPECT_TRUE(capture.matching(secret).empty()) << secret;
}

// A host option may hold a whole launch URL (the user pasted one there): its credentials stay
// out of the lines as they stay out of the command line's.
TEST_F(PlayerSessionTest, AHostHoldingALaunchUrlIsLoggedWithoutItsCredentials)
{
    const std::string host = "korvane://h/?token=TOKEN-SECRET&password=PW-SECRET";
    LogCapture capture;
    session_->ManagerInitialize(host, 1001, 42, "", "", "", nullptr, 0, "", "");
    session_->GameServerInitialize(host, 1002, 1, 2, 3, "server", "");
    session_->GameControllerInitialize(host, 1003, 1);
    capture.flush();
    const std::vector<std::string> lines = initialisation_lines(capture);
    EXPECT_EQ(lines, (std::vector<std::string>{"params, host: korvane://h/?token=&password=:1001, game id: 42",
                                               "params, host: korvane://h/?token=&password=:1002",
                                               "params, host: korvane://h/?token=&password=:1003"}));
    EXPECT_TRUE(capture.matching("SECRET").empty());
}

// With the manager and the game server connected (before the game server's M_ACCEPT), the close
// notice goes to the game server alone; from then on only the closing messages are dispatched.
TEST_F(PlayerSessionTest, TheCloseNoticeGoesToTheHighestConnectedLinkOnly)
{
    LogCapture capture;
    session_->SendClientBeforeClose();  // nothing connected: nothing sent
    capture.flush();
    EXPECT_TRUE(capture.matching("M_CLIENT_BEFORE_CLOSE").empty());

    // The manager refuses an unknown type; the game server answers the close notice with an
    // error (to be ignored) and the confirmation.
    LinkPeer manager("encrypted", key_, R"([{"on": "open", "send": [{"type": 3000}]}])");
    LinkPeer game_server(
        "encrypted", key_,
        R"([{"on": 21, "send": [{"type": 2, "class": "Error", "fields": {"error_type": 1035}}, {"type": 22}]}])");
    open(LinkId::Manager, manager.port());
    open(LinkId::GameServer, game_server.port());
    const auto pump = [&] { step(); };
    ASSERT_TRUE(manager.wait_for("RECV 18", pump));
    EXPECT_EQ(manager.lines("RECV"), std::vector<std::string>{R"(RECV 18 {"messag_type": 3000})"});
    ASSERT_TRUE(game_server.wait_for("KEY", pump));
    game_server.drain(pump, std::chrono::milliseconds(50));

    session_->SendClientBeforeClose();
    ASSERT_TRUE(game_server.wait_for("SENT 22", pump));
    ASSERT_TRUE(step_until_active("finalization"));
    EXPECT_EQ(current()->code, PlayerErrorNone);
    EXPECT_FALSE(world().has(activated("error")));
    EXPECT_EQ(game_server.received_types(), std::vector<int>{protocol::M_CLIENT_BEFORE_CLOSE});
    manager.drain(pump, std::chrono::milliseconds(50));
    EXPECT_EQ(manager.received_types(), std::vector<int>{protocol::M_UNSUPPORTED});
    capture.flush();
    EXPECT_EQ(capture.matching("GS: M_ERROR received and process ignored").size(), 1u);
}

TEST(LinkIds, OnlyTheControlLinksHaveNamesInTheSessionsWarnings)
{
    const std::pair<LinkId, const char*> names[] = {
        {LinkId::Manager, "MANAGER_CONNECTION"},      {LinkId::GameServer, "GAME_SERVER_CONNECTION"},
        {LinkId::GameController, "GAME_CONTROLLER_CONNECTION"}, {LinkId::TcpInput, ""},
        {LinkId::UdpInput, ""},                        {static_cast<LinkId>(-1), ""},
    };
    for (const auto& [link, name] : names)
        EXPECT_STREQ(linkIdName(link), name) << connectionId(link);
}

TEST_F(PlayerSessionTest, AnErrorMattersUntilTheNextLinkOfTheChainIsStarted)
{
    struct Stage {
        const char* what;
        std::function<void()> enter;
        std::vector<std::pair<LinkId, bool>> relevant;  // link, IsErrorRelevant
    };
    SilentListener game_server;
    SilentListener game_controller;
    const Stage stages[] = {
        {"nothing started", [] {}, {{LinkId::Manager, true}, {LinkId::GameServer, true}, {LinkId::GameController, true},
          {LinkId::TcpInput, true}, {static_cast<LinkId>(-1), true}}},
        {"game server connecting", [&] { open(LinkId::GameServer, game_server.port()); },
         {{LinkId::Manager, false}, {LinkId::GameServer, true}, {LinkId::GameController, true}}},
        {"game controller connecting", [&] { open(LinkId::GameController, game_controller.port()); },
         {{LinkId::Manager, false}, {LinkId::GameServer, false}, {LinkId::GameController, true}}},
        {"game server closed", [&] { session_->Disconnect(LinkId::GameServer); },
         {{LinkId::Manager, true}, {LinkId::GameServer, false}, {LinkId::GameController, true}}},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.what);
        stage.enter();
        for (const auto& [link, relevant] : stage.relevant)
            EXPECT_EQ(session_->IsErrorRelevant(link), relevant) << "link " << connectionId(link);
    }
    LogCapture capture;
    EXPECT_FALSE(session_->IsConnected(LinkId::TcpInput));
    session_->Send(LinkId::TcpInput, protocol::M_KEEP_ALIVE, nullptr);
    capture.flush();
    EXPECT_EQ(capture.matching("There is not  player connection").size(), 2u);
}

// A receive error of the manager link is reported before the game server is started, and
// dropped once it is.
TEST_F(PlayerSessionTest, AManagerFailureIsDroppedOnceTheGameServerIsStarted)
{
    for (const bool game_server_started : {false, true}) {
        SCOPED_TRACE(game_server_started);
        LogCapture capture;
        SilentListener game_server;
        LinkPeer manager("encrypted", key_, R"([{"on": "open", "reset": true}])");
        open(LinkId::Manager, manager.port());
        if (game_server_started)
            open(LinkId::GameServer, game_server.port());
        ASSERT_TRUE(manager.wait_for("RESET", [&] { step(); }));
        // The error event runs in a step; the steps after it apply what it requested.
        kr_test::poll_until([&] { return !capture.matching("error M: operation 2").empty(); }, [&] { step(); });
        ASSERT_EQ(capture.matching("error M: operation 2").size(), 1u);
        for (int i = 0; i < 5; ++i)
            step();
        if (game_server_started) {
            EXPECT_EQ(current()->name(), "start");
        } else {
            ASSERT_EQ(current()->name(), "error");
            EXPECT_EQ(current()->code, PlayerErrorConnectionLost);
        }
        ASSERT_NO_FATAL_FAILURE(start_launch());
    }
}

TEST_F(PlayerSessionTest, TheKeepAlivePeriodIsTheSettingWithZeroReadAsSixSeconds)
{
    for (const auto& [setting, seconds] : std::vector<std::pair<int, int64_t>>{{0, 6}, {60, 60}, {17, 17}}) {
        SCOPED_TRACE(setting);
        const kr_test::ScopedSetting keep_alive(KR_ENV_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC, setting);
        now_ = 0;
        ASSERT_NO_FATAL_FAILURE(start_launch());  // the session reads the setting when it is built
        LinkPeer peer("plain", key_);
        open(LinkId::GameController, peer.port());
        const auto pump = [&] { session_->Process(); };
        ASSERT_TRUE(peer.wait_for("ACCEPTED", pump));
        peer.drain(pump, std::chrono::milliseconds(100));
        now_ = seconds * kSecond;
        peer.drain(pump, std::chrono::milliseconds(50));
        EXPECT_TRUE(peer.received_types().empty());
        now_ = seconds * kSecond + 1;
        ASSERT_TRUE(peer.wait_for("RECV", pump));
        EXPECT_EQ(peer.received_types(), std::vector<int>{protocol::M_KEEP_ALIVE});
    }
}

}  // namespace
