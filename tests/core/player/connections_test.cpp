// The player connections against the scripted peer on loopback: key frames first, the
// keep-alive on an injected clock, the goodbye, what a failure means for the session, and the
// input links' own rules.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "closed_port.h"
#include "event_recorder.h"
#include "link_peer.h"
#include "log_capture.h"
#include "loopback_peers.h"
#include "network.pb.h"
#include "player/connections/game_controller_connection.h"
#include "player/connections/game_server_connection.h"
#include "player/connections/manager_connection.h"
#include "player/connections/tcp_input_connection.h"
#include "player/connections/udp_input_connection.h"
#include "player_fixture.h"
#include "poll_until.h"
#include "protocol/message_writer.h"
#include "recording_host.h"

namespace protocol = jx::network::protocol;

namespace {

constexpr int64_t kSecond = 1000000000;

// A 32-bit little-endian word as the frames carry it.
std::string little_endian_word(size_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

class ConnectionsTest : public PlayerFixture {
protected:
    void prepare_launch() override
    {
        ASSERT_NE(key_, nullptr) << "openssl could not make a test key";
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    }

    AbstractPlayerConnection::Clock clock()
    {
        return [this] { return now_.load(); };
    }

    std::unique_ptr<ManagerConnection> manager_link(uint16_t port, int64_t keep_alive = 6)
    {
        auto link = std::make_unique<ManagerConnection>(&player(), player().connectionManager(), "M", keep_alive,
                                                        clock());
        EXPECT_TRUE(link->Initialize("127.0.0.1", port, {}));
        return link;
    }

    std::unique_ptr<GameControllerConnection> game_controller_link(uint16_t port, int64_t keep_alive = 6)
    {
        auto link = std::make_unique<GameControllerConnection>(&player(), player().connectionManager(), "GC",
                                                               keep_alive, clock());
        EXPECT_TRUE(link->Initialize("127.0.0.1", port, 7));
        return link;
    }

    static bool process_until_open(AbstractPlayerConnection& link)
    {
        return kr_test::poll_until([&] { return link.isOpen(); }, [&] { link.Process(); });
    }

    // Connects the link to the peer and sends it a header that announces 20 bytes followed by
    // only 6 of them; returns once the transport has received them. The recorder is registered
    // after the link's handler: once it has seen an event, the link's handler has it.
    static void send_a_cut_short_frame(AbstractPlayerConnection& link, TcpPeer& peer, EventRecorder& transport_events,
                                       Player& player)
    {
        player.connectionManager()->AddHandler(connectionId(LinkId::GameController), transport_events.handler);
        link.Connect();
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(peer.send(little_endian_word(20) + std::string(6, '\x17')));
        ASSERT_TRUE(transport_events.pumpUntilCount(EventKind::kReceive, 1));
    }

    // The link's new stream brings the controller's M_ERROR_INFO (component 2, code 7, "busy"),
    // which must arrive as one whole message.
    static void expect_the_error_info_whole(AbstractPlayerConnection& link, LogCapture& capture)
    {
        const std::string expected = "GC: M_ERROR_INFO [GAME_CONTROLLER] [7] [busy]";
        kr_test::poll_until([&] { return !capture.matching(expected).empty(); },
                            [&] {
                                link.Process();
                                capture.flush();
                            });
        EXPECT_EQ(capture.matching(expected).size(), 1u);
        EXPECT_TRUE(capture.matching("PLAYER UNDEFINED MESSAGE").empty());
    }

    // Steps the Player until a state of that name is active.
    bool step_until_active(const std::string& state, AbstractPlayerConnection& link)
    {
        return kr_test::poll_until([&] { return world().has(activated(state)); },
                                   [&] {
                                       link.Process();
                                       step();
                                   });
    }

    const InstalledTestKey installed_key_;
    const TestRsaKey* const key_ = installed_key_.key();
    std::atomic<int64_t> now_{0};
};

TEST_F(ConnectionsTest, EncryptedLinksOpenWithTheKeyFramesThenSendInTheirFraming)
{
    struct Case {
        const char* mode;
        std::function<std::unique_ptr<AbstractPlayerConnection>(Player&, uint16_t)> open;
    };
    const auto manager = player().connectionManager();
    const Case cases[] = {
        {"encrypted",
         [&](Player& p, uint16_t port) {
             auto link = std::make_unique<ManagerConnection>(&p, manager, "M", 6, clock());
             link->Initialize("127.0.0.1", port, {});
             return std::unique_ptr<AbstractPlayerConnection>(std::move(link));
         }},
        {"encrypted",
         [&](Player& p, uint16_t port) {
             auto link = std::make_unique<GameServerConnection>(&p, manager, "GS", 6, clock());
             link->Initialize("127.0.0.1", port, 1, 2, 3, "server", "token");
             return std::unique_ptr<AbstractPlayerConnection>(std::move(link));
         }},
        {"input",
         [&](Player& p, uint16_t port) {
             auto link = std::make_unique<tcp_input_connection>(&p, manager, std::make_shared<AESCryptoAdapter>(),
                                                                [](ProtobufMessage&) {}, clock());
             link->initialize("127.0.0.1", port);
             return std::unique_ptr<AbstractPlayerConnection>(std::move(link));
         }},
    };
    for (const Case& c : cases) {
        LinkPeer peer(c.mode, key_);
        ASSERT_NE(peer.port(), 0);
        auto link = c.open(player(), peer.port());
        SCOPED_TRACE(link->name());
        link->Connect();
        ASSERT_TRUE(peer.wait_for("KEY", [&] { link->Process(); }));
        EXPECT_EQ(peer.lines("KEY"), std::vector<std::string>{"KEY 264"});
        protocol::Notification note;
        note.set_notification_type(protocol::NOTIFY_INFORMATION);
        note.set_message("hi");
        link->Send(protocol::M_NOTIFICATION, &note, false);
        link->Disconnect();
        ASSERT_TRUE(peer.wait_for("RECV 20"));
        EXPECT_EQ(peer.received_types(), (std::vector<int>{protocol::M_NOTIFICATION, protocol::M_BYE}));
        EXPECT_EQ(peer.wait(), 0);
    }
}

TEST_F(ConnectionsTest, ASilentLinkSendsOneKeepAlivePerPeriod)
{
    LinkPeer peer("plain", key_);
    auto link = game_controller_link(peer.port(), 6);
    link->Connect();
    ASSERT_TRUE(peer.wait_for("ACCEPTED", [&] { link->Process(); }));
    ASSERT_TRUE(process_until_open(*link));
    const auto pump = [&] { link->Process(); };
    // Nothing arrives while the clock has not passed the deadline.
    const auto quiet_at = [&](int64_t ns) {
        now_ = ns;
        peer.drain(pump, std::chrono::milliseconds(50));
    };
    // A keep-alive arrives once it has.
    const auto keep_alive_at = [&](int64_t ns) {
        now_ = ns;
        return peer.wait_for("RECV", pump);
    };
    quiet_at(6 * kSecond);  // the deadline itself is not late
    EXPECT_TRUE(peer.received_types().empty());
    ASSERT_TRUE(keep_alive_at(6 * kSecond + 1));
    quiet_at(12 * kSecond);
    EXPECT_EQ(peer.received_types(), std::vector<int>{protocol::M_KEEP_ALIVE});
    ASSERT_TRUE(keep_alive_at(12 * kSecond + 2));
    peer.drain(pump, std::chrono::milliseconds(50));
    EXPECT_EQ(peer.received_types(), (std::vector<int>{protocol::M_KEEP_ALIVE, protocol::M_KEEP_ALIVE}));
    link->Disconnect();
    ASSERT_TRUE(peer.wait_for("RECV 20"));
}

// A failed link keeps no handshake: on the next connection, an overdue keep-alive waits for the
// new key exchange and a disconnect before it says no goodbye.
TEST_F(ConnectionsTest, AfterAnErrorNoKeepAliveOrByeGoesOutBeforeTheNewKeyExchange)
{
    LinkPeer failing("encrypted", key_, R"([{"on": "open", "reset": true}])");
    auto link = manager_link(failing.port());
    link->Connect();
    ASSERT_TRUE(failing.wait_for("RESET", [&] { link->Process(); }));
    ASSERT_TRUE(step_until_active("error", *link));
    EXPECT_EQ(current()->code, PlayerErrorConnectionLost);
    EXPECT_FALSE(link->isOpen());

    // Connected, then closed before the connect event ran: no goodbye, nothing at all.
    LinkPeer closed_early("encrypted", key_);
    ASSERT_TRUE(link->Initialize("127.0.0.1", closed_early.port(), {}));
    link->Connect();
    ASSERT_TRUE(closed_early.wait_for("ACCEPTED"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    link->Disconnect();
    ASSERT_TRUE(closed_early.wait_for("EOF"));
    EXPECT_EQ(closed_early.lines("EOF"), std::vector<std::string>{"EOF end of stream with 0 of 264 bytes read"});

    // The keep-alive is long overdue when the link connects again: the key frames go first.
    LinkPeer reconnected("encrypted", key_);
    ASSERT_TRUE(link->Initialize("127.0.0.1", reconnected.port(), {}));
    now_ = 100 * kSecond;
    link->Connect();
    ASSERT_TRUE(reconnected.wait_for("RECV", [&] { link->Process(); }));
    EXPECT_EQ(reconnected.lines("KEY"), std::vector<std::string>{"KEY 264"});
    EXPECT_EQ(reconnected.received_types(), std::vector<int>{protocol::M_KEEP_ALIVE});
}

// Mended: a frame that the end of a connection cut short goes with that connection. The link's
// next peer starts a fresh stream, whose first frame must not be taken for the rest of the old one.
TEST_F(ConnectionsTest, AFrameCutShortByTheLastConnectionDoesNotCorruptTheNext)
{
    LogCapture capture;
    TcpPeer cut_short;
    auto link = game_controller_link(cut_short.port());
    EventRecorder transport_events;
    ASSERT_NO_FATAL_FAILURE(send_a_cut_short_frame(*link, cut_short, transport_events, player()));
    for (int i = 0; i < 4; ++i)
        link->Process();  // the connect and the receive event
    link->Disconnect();

    LinkPeer next("plain", key_,
                  R"([{"on": "open", "send": [{"type": 23, "class": "ErrorInfo",
                       "fields": {"component_type": 2, "error_code": 7, "error_message": "busy"}}]}])");
    ASSERT_TRUE(link->Initialize("127.0.0.1", next.port(), 7));
    link->Connect();
    ASSERT_TRUE(next.wait_for("SENT 23", [&] { link->Process(); }));
    expect_the_error_info_whole(*link, capture);
    link->Disconnect();
}

// Mended: a retry connects the link again on the transport it has (no initialisation, no new
// transport). The bytes of a frame the last connection cut short, whether the link had
// collected them or they still waited unread, go with that connection: the new stream's first
// frame, a whole 18-byte M_ERROR_INFO, arrives as such.
TEST_F(ConnectionsTest, AReconnectOnTheSameTransportStartsAFreshStream)
{
    enum class End { ClientDisconnects, PeerResets };
    const struct {
        const char* name;
        bool collected;  // the link ran the receive event before the connection ended
        End end;
    } cases[] = {
        {"collected, then disconnected", true, End::ClientDisconnects},
        {"unread, then disconnected", false, End::ClientDisconnects},
        {"unread, then reset by the peer", false, End::PeerResets},
    };
    protocol::ErrorInfo info;
    info.set_component_type(protocol::GAME_CONTROLLER);
    info.set_error_code(7);
    info.set_error_message("busy");
    std::vector<uint8_t> body_bytes;
    ASSERT_TRUE(append_message_body(info, body_bytes));
    const std::string body(body_bytes.begin(), body_bytes.end());
    // [length of what follows][type][body]
    const std::string error_info =
        little_endian_word(4 + body.size()) + little_endian_word(protocol::M_ERROR_INFO) + body;
    ASSERT_EQ(error_info.size(), 18u);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        TcpPeer peer;
        auto link = game_controller_link(peer.port());
        EventRecorder transport_events;
        ASSERT_NO_FATAL_FAILURE(send_a_cut_short_frame(*link, peer, transport_events, player()));
        if (c.collected) {
            for (int i = 0; i < 4; ++i)
                link->Process();  // the connect and the receive event
        }
        if (c.end == End::ClientDisconnects) {
            link->Disconnect();
        } else {
            peer.reset();
            ASSERT_TRUE(transport_events.pumpUntilCount(EventKind::kError, 1));
        }

        link->Connect();
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(peer.send(error_info));
        expect_the_error_info_whole(*link, capture);
        link->Disconnect();
    }
}

// The game controller asks for the log; its link then fails, and the forwarding stops with it.
// The records that report the failure, forwarded before it stopped, go into a link that is down:
// they are dropped without a word instead of coming back as the transport's refusal, which would
// be forwarded in its turn.
TEST_F(ConnectionsTest, AFailedLinkDoesNotFeedItsOwnFailureBackIntoTheForwardedLog)
{
    LogCapture capture;
    LinkPeer peer("plain", key_,
                  R"([{"on": "open", "send": [{"type": 9, "class": "SetLogLevel", "fields": {"level": 5}}]},
                      {"on": 8, "reset": true}])");
    auto link = game_controller_link(peer.port());
    link->Connect();
    ASSERT_TRUE(peer.wait_for("RESET", [&] { link->Process(); }));
    ASSERT_TRUE(step_until_active("finalization", *link));  // the game controller's link is critical
    EXPECT_FALSE(link->dispatcher().isForwardingLog()) << "forwarding outlasted the failed link";
    for (int i = 0; i < 200; ++i) {
        KR_LOG(KR_LOG_INFO, "still logging %d", i);
        link->Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    capture.flush();
    EXPECT_FALSE(capture.matching("error GC: operation").empty());
    EXPECT_TRUE(capture.matching("GC : Connection is in").empty());
    link->Disconnect();
}

TEST(ConnectionFailureTest, OperationsAndSystemErrorsMapToSessionErrors)
{
    struct Case {
        int operation;
        int value;
        const char* category;
        std::optional<ConnectionFailure> expected;
    };
    const Case cases[] = {
        {ConnectionError::CONNECT, ECONNREFUSED, "system",
         ConnectionFailure{"Cannot connect to M. [refused]", PlayerErrorRemoteHostNotResponding}},
        {ConnectionError::CONNECT, EACCES, "system",
         ConnectionFailure{"Cannot connect to M. [refused] - Firewall", PlayerErrorFirewall}},
        {ConnectionError::CONNECT, EPERM, "system",
         ConnectionFailure{"Cannot connect to M. [refused] - Firewall", PlayerErrorFirewall}},
        // Resolver codes share small numbers with the system's: host not found is 1 there.
        {ConnectionError::CONNECT, 1, "asio.netdb",
         ConnectionFailure{"Cannot connect to M. [refused]", PlayerErrorRemoteHostNotResponding}},
        {ConnectionError::SEND, EPIPE, "system", ConnectionFailure{"refused", PlayerErrorConnectionLost}},
        {ConnectionError::RECEIVE, ECONNRESET, "system", ConnectionFailure{"refused", PlayerErrorConnectionLost}},
        {7, EACCES, "system", std::nullopt},
    };
    for (const Case& c : cases) {
        ConnectionError error;
        error.operation = c.operation;
        error.value = c.value;
        error.category = c.category;
        error.message = "refused";
        const auto failure = describeConnectionFailure("M", error);
        SCOPED_TRACE(std::to_string(c.operation) + "/" + std::to_string(c.value) + "/" + c.category);
        ASSERT_EQ(failure.has_value(), c.expected.has_value());
        if (failure) {
            EXPECT_EQ(failure->message, c.expected->message);
            EXPECT_EQ(failure->code, c.expected->code);
        }
    }
}

// A refused connect through the real transport: the manager's shows the error screen, the game
// controller's ends the session.
TEST_F(ConnectionsTest, ARefusedConnectIsCriticalOnlyOnTheGameControllerLink)
{
    const uint16_t port = kr_test::closed_port();
    auto manager = manager_link(port);
    manager->Connect();
    ASSERT_TRUE(step_until_active("error", *manager));
    EXPECT_EQ(current()->code, PlayerErrorRemoteHostNotResponding);

    // The error screen drops every later link error; a fresh Player shows the critical one.
    manager.reset();
    ASSERT_NO_FATAL_FAILURE(start_launch());
    auto game_controller = game_controller_link(port);
    game_controller->Connect();
    ASSERT_TRUE(step_until_active("finalization", *game_controller));
    EXPECT_EQ(current()->code, PlayerErrorRemoteHostNotResponding);
}

// A link alone against a recording host: what each link's transport failure tells the
// Player. Control links report a session error (the game controller's is critical); the input
// links only post that the input stream was lost.
TEST(LinkErrors, EachLinkTellsItsHostWhatItsFailureMeans)
{
    using Kind = HostCall::Kind;
    ConnectionError refused;
    refused.operation = ConnectionError::CONNECT;
    refused.value = ECONNREFUSED;
    refused.message = "Connection refused";
    refused.category = "system";

    RecordingHost host;
    const auto transport = std::make_shared<ConnectionManager>(1);
    const auto adapter = std::make_shared<AESCryptoAdapter>();
    ManagerConnection manager(&host, transport, "M", 6);
    GameControllerConnection game_controller(&host, transport, "GC", 6);
    tcp_input_connection tcp(&host, transport, adapter, [](ProtobufMessage&) {});
    udp_input_connection udp(&host, transport, adapter, [](ProtobufMessage&) {});

    struct Case {
        AbstractPlayerConnection* link;
        std::vector<HostCall> calls;
        std::vector<uint32_t> posted;
    };
    const Case cases[] = {
        {&manager,
         {{Kind::ConnectionError, "Cannot connect to M. [Connection refused]", PlayerErrorRemoteHostNotResponding,
           false, "MANAGER_CONNECTION"}},
         {}},
        {&game_controller,
         {{Kind::ConnectionError, "Cannot connect to GC. [Connection refused]", PlayerErrorRemoteHostNotResponding,
           true, "GAME_CONTROLLER_CONNECTION"}},
         {}},
        {&tcp, {}, {PLAYERMSG_INPUTS_CONNECTION_RESET}},
        {&udp, {}, {PLAYERMSG_INPUTS_CONNECTION_RESET}},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link->name());
        c.link->OnError(refused);
        const std::vector<HostCall> calls = host.calls();
        EXPECT_EQ(std::vector<HostCall>(calls.begin() + static_cast<long>(seen), calls.end()), c.calls);
        seen = calls.size();
        EXPECT_EQ(host.drainPosted(), c.posted);
    }
}

// Mended: an initialisation gives the link a new transport, and the link's handler moves to it
// with the events still queued. A game controller that asks for a reconnect and then resets its
// link leaves such an error behind; it is not reported against the new, working connection.
TEST(LinkErrors, AnErrorQueuedByAReplacedTransportIsNotReported)
{
    RecordingHost host;
    const auto transport = std::make_shared<ConnectionManager>(1);
    GameControllerConnection link(&host, transport, "GC", 6);
    TcpPeer old_peer;
    ASSERT_TRUE(link.Initialize("127.0.0.1", old_peer.port(), 7));
    // Registered after the link's handler: once it has seen an event, the link's handler has it.
    EventRecorder old_events;
    transport->AddHandler(connectionId(LinkId::GameController), old_events.handler);
    link.Connect();
    ASSERT_TRUE(old_peer.accept());
    old_peer.reset();
    ASSERT_TRUE(old_events.pumpUntilCount(EventKind::kError, 1));

    TcpPeer new_peer;
    ASSERT_TRUE(link.Initialize("127.0.0.1", new_peer.port(), 7));
    link.Connect();
    ASSERT_TRUE(new_peer.accept());
    ASSERT_TRUE(kr_test::poll_until([&] { return link.isOpen(); }, [&] { link.Process(); }));
    for (int i = 0; i < 4; ++i)
        link.Process();
    for (const HostCall& call : host.calls())
        EXPECT_NE(call.kind, HostCall::Kind::ConnectionError) << call.text;
    EXPECT_TRUE(link.isOpen());
    link.Disconnect();
}

TEST_F(ConnectionsTest, OnlyTheUdpInputLinkScramblesWithTheSharedKeyStream)
{
    const auto adapter = std::make_shared<AESCryptoAdapter>();
    tcp_input_connection tcp(&player(), player().connectionManager(), adapter, [](ProtobufMessage&) {});
    udp_input_connection udp(&player(), player().connectionManager(), adapter, [](ProtobufMessage&) {});
    uint8_t bytes[8] = {};
    unsigned carriage = 0;
    try {
        tcp.xort_at_carriage(bytes, sizeof bytes, 0);
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "The method or operation is not implemented.");
    }
    EXPECT_THROW(tcp.xort_actual_carriage(bytes, sizeof bytes, carriage), std::logic_error);

    uint8_t expected[8] = {};
    adapter->XortAtCarriage(expected, sizeof expected, 100);
    udp.xort_at_carriage(bytes, sizeof bytes, 100);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(expected, expected + 8));
    EXPECT_NE(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0));
    uint8_t next[4] = {};
    udp.xort_actual_carriage(next, sizeof next, carriage);
    EXPECT_EQ(carriage, 108u);
}

}  // namespace
