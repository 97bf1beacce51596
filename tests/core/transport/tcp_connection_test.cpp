/*
 * Drives a TcpConnection over real loopback sockets and checks what its owner, its peer and the
 * log see of connecting, sending, receiving, failing and disconnecting. A fixture holds the
 * service, an event recorder acting as the owner, and the connection, while each test that needs a
 * remote side scripts a TcpPeer. Tests act on the connection, then pump the recorder until an
 * expected number of events has been counted, so counts run over the whole test and not per
 * connection. Log text is matched only after the capture has been flushed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bounded_call.h"
#include "event_recorder.h"
#include "log_capture.h"
#include "loopback_peers.h"
#include "transport/connections_service.h"
#include "transport/tcp_connection.h"

namespace {

using std::chrono::milliseconds;

// Byte i is (i * 31 + seed * 7) modulo 256: seed 3 starts with 21, 52, 83. As 31 is odd, the
// sequence takes 256 bytes to repeat, so lost, doubled or swapped runs shorter than that change
// the content; a test has to compare the length as well.
std::string pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7) & 0xff);
    return bytes;
}

// The connection is built by make() and not by the constructor, so a test can choose the port and
// resolver, or create connections of its own on the same service. make() adds the recorder's
// handler before any Connect, so no early event is missed.
class TcpConnectionTest : public ::testing::Test {
protected:
    void make(uint16_t port, std::unique_ptr<EndpointResolver> resolver = nullptr,
              const std::string& host = "127.0.0.1")
    {
        auto parameters = std::make_shared<const TcpConnectionParameters>(host, port, true);
        connection = std::make_shared<TcpConnection>(service.ioContext(), parameters, std::move(resolver));
        connection->AddHandler(owner.handler);
    }

    // Connects to the peer and waits until both sides see the connection.
    void connectTo(TcpPeer& peer)
    {
        make(peer.port());
        connection->Connect();
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(owner.pumpUntilCount(EventKind::kConnection, 1));
    }

    // Reads everything the owner is told about until n bytes are in.
    std::string readAll(std::size_t n)
    {
        std::string received;
        char buffer[4096];
        // The inner loop empties the connection before the total is checked, so the result may be
        // longer than n. If pumping ends early, the shorter string is returned and the caller's
        // comparison fails.
        owner.pumpUntil([&] {
            unsigned got;
            while ((got = connection->Read(buffer, sizeof buffer)) > 0)
                received.append(buffer, got);
            return received.size() >= n;
        });
        return received;
    }

    // Runs after each test body and before the members are destroyed, so every test also checks
    // the thread its owner was called on.
    ~TcpConnectionTest() override { EXPECT_FALSE(owner.ran_off_owner_thread); }

    ConnectionsService service{3};  // outlives the connection
    // Declared before the connection, and so destroyed after it: the handler's recorder still
    // exists while the connection shuts down.
    EventRecorder owner;
    std::shared_ptr<TcpConnection> connection;
};

TEST_F(TcpConnectionTest, ExchangesBytesWithThePeer)
{
    TcpPeer peer;
    connectTo(peer);
    EXPECT_TRUE(connection->IsConnected());

    connection->Send("hello", 5);
    EXPECT_EQ(peer.receive(5), "hello");

    ASSERT_TRUE(peer.send("welcome"));
    EXPECT_EQ(readAll(7), "welcome");
    EXPECT_EQ(owner.count(EventKind::kError), 0u);
}

TEST_F(TcpConnectionTest, ConnectWhileNotDisconnectedOnlyWarns)
{
    LogCapture log;
    auto lookups = std::make_shared<std::atomic<int>>(0);
    // Port 1 is never contacted, because the lookup does not finish: the Send below still finds
    // the connection in CONNECTING.
    make(1, std::make_unique<HeldResolver>(service.ioContext(), lookups));
    connection->Connect();
    connection->Connect();
    EXPECT_EQ(lookups->load(), 1);
    EXPECT_TRUE(connection->IsConnected());  // also true while connecting

    connection->Send("x", 1);
    // A Send in the wrong state reaches the owner as a log event, not as an error event.
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kLog, 1));
    EXPECT_EQ(owner.first(EventKind::kLog)->text, "Connection is in CONNECTING state. Must be in CONNECTED state to make send");

    TcpPeer peer;
    // A recorder of its own keeps this connection's events out of the counts for the one still
    // connecting.
    EventRecorder second_owner;
    auto connected = std::make_shared<TcpConnection>(
        service.ioContext(), std::make_shared<const TcpConnectionParameters>("127.0.0.1", peer.port(), false));
    connected->AddHandler(second_owner.handler);
    connected->Connect();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(second_owner.pumpUntilCount(EventKind::kConnection, 1));
    connected->Connect();
    EXPECT_FALSE(peer.accept(milliseconds(100)));  // no second connection attempt

    log.flush();
    EXPECT_EQ(log.matching("Connection is in CONNECTING state. Must be in DISCONNECTED state to make connect").size(), 1u);
    EXPECT_EQ(log.matching("Connection is in CONNECTED state. Must be in DISCONNECTED state to make connect").size(), 1u);
}

TEST_F(TcpConnectionTest, RefusedFirstAddressFallsBackToTheSecond)
{
    LogCapture log;
    TcpPeer peer("127.0.0.1");
    make(peer.port(), std::make_unique<FixedResolver>(service.ioContext(),
                                                      std::vector<std::string>{"127.0.0.2", "127.0.0.1"}));
    connection->Connect();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kConnection, 1));
    // An address that fails while another remains costs a warning in the log; the owner hears only
    // of the success. 111 in that warning is ECONNREFUSED on Linux.
    EXPECT_EQ(owner.count(EventKind::kError), 0u);

    log.flush();
    const auto warnings = log.matching("connection error,");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("127.0.0.2 connection error, system, 111, Connection refused"), std::string::npos)
        << warnings[0];
}

TEST_F(TcpConnectionTest, ConnectFailuresEndDisconnectedWithOneConnectError)
{
    TcpPeer listening_elsewhere("127.0.0.1");
    struct Case {
        const char* name;
        std::vector<std::string> addresses;  // empty: the system resolver with the host
        const char* host;
        int expected_value;                  // -1: any non-zero value
    };
    const Case cases[] = {
        {"no address", {}, "127.0.0.1", 0},
        {"every address refuses", {"127.0.0.2", "127.0.0.3"}, "127.0.0.1", ECONNREFUSED},
        {"IPv6 only host", {}, "::1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecorder recorder;
        std::unique_ptr<EndpointResolver> resolver;
        // Both cases with an empty list reach this line, and the expected value tells them apart:
        // 0 asks for a resolver that yields nothing, while -1 leaves the pointer null so that
        // "::1" goes to the system resolver.
        if (!c.addresses.empty() || c.expected_value == 0)
            resolver = std::make_unique<FixedResolver>(service.ioContext(), c.addresses);
        auto failing = std::make_shared<TcpConnection>(
            service.ioContext(),
            std::make_shared<const TcpConnectionParameters>(c.host, listening_elsewhere.port(), false),
            std::move(resolver));
        failing->AddHandler(recorder.handler);
        failing->Connect();
        ASSERT_TRUE(recorder.pumpUntilCount(EventKind::kError, 1));
        // Pumping on after the first error gives a second one, for instance one per refused
        // address, time to show up.
        recorder.pumpFor(milliseconds(50));
        EXPECT_EQ(recorder.count(EventKind::kError), 1u);
        EXPECT_EQ(recorder.count(EventKind::kConnection), 0u);
        const ConnectionError& error = recorder.first(EventKind::kError)->error;
        EXPECT_EQ(error.operation, ConnectionError::CONNECT);
        if (c.expected_value >= 0)
            EXPECT_EQ(error.value, c.expected_value) << error.text;
        else
            EXPECT_NE(error.value, 0) << error.text;
        EXPECT_EQ(error.text, error.category + ", code " + std::to_string(error.value) + ", " + error.message);
        EXPECT_FALSE(failing->IsConnected());
    }
}

TEST_F(TcpConnectionTest, ManyMessagesLeaveInTheOrderTheyWereSent)
{
    TcpPeer peer;
    connectTo(peer);
    std::string expected;
    // Sizes run from 1 to 20000 bytes and jump about: 1, 7920, 15839, 3758 for the first four. The
    // send loop must use the same formula to cut the string at the same places.
    for (unsigned i = 0; i < 300; ++i)
        expected += pattern(1 + (i * 7919) % 20000, i);
    std::string received;
    // The string is complete before the thread starts, and from then on both threads only read it.
    // The received bytes belong to the reader until join().
    std::thread reader([&] { received = peer.receive(expected.size(), milliseconds(20000)); });

    std::size_t offset = 0;
    for (unsigned i = 0; i < 300; ++i) {
        const std::size_t size = 1 + (i * 7919) % 20000;
        connection->Send(expected.data() + offset, static_cast<int>(size));
        offset += size;
    }
    reader.join();
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(received == expected) << "received " << received.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(owner.count(EventKind::kError), 0u);
}

// 5000 bytes arrive while the owner does not read: seven 128-byte chunks fill the ring, the
// eighth waits in the read buffer, and after reading everything arrives in order.
TEST_F(TcpConnectionTest, UnreadBytesFillTheRingThenArriveInOrder)
{
    TcpPeer peer;
    connectTo(peer);
    const std::string sent = pattern(5000, 3);
    ASSERT_TRUE(peer.send(sent));

    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kReceive, 7));
    // Time for an eighth event, which must not come while the ring is full.
    owner.pumpFor(milliseconds(100));
    EXPECT_EQ(owner.count(EventKind::kReceive), 7u);

    char buffer[5000];
    const unsigned first = connection->Read(buffer, sizeof buffer);
    // 7 chunks of 128 bytes. Reading them makes room, so the remaining 4104 bytes can follow.
    ASSERT_EQ(first, 896u);
    std::string received(buffer, first);
    received += readAll(sent.size() - first);
    EXPECT_TRUE(received == sent);
}

TEST_F(TcpConnectionTest, OrderlyCloseByThePeerIsSilentUntilASendFails)
{
    TcpPeer peer;
    connectTo(peer);
    peer.close();
    owner.pumpFor(milliseconds(200));
    EXPECT_EQ(owner.events.size(), 1u);  // only the connection
    EXPECT_TRUE(connection->IsConnected());

    // The peer's stack answers with a reset; a later write fails (without SIGPIPE).
    const std::string chunk(1000, 'x');
    // The condition itself sends on every pass, because the first write after the peer's close can
    // still succeed locally; only one made after the reset has come back fails.
    owner.pumpUntil(
        [&] {
            connection->Send(chunk.data(), static_cast<int>(chunk.size()));
            return owner.count(EventKind::kError) > 0;
        },
        milliseconds(5000));
    ASSERT_EQ(owner.count(EventKind::kError), 1u);
    const ConnectionError& error = owner.first(EventKind::kError)->error;
    EXPECT_EQ(error.operation, ConnectionError::SEND);
    EXPECT_TRUE(error.value == EPIPE || error.value == ECONNRESET) << error.text;
    EXPECT_FALSE(connection->IsConnected());
}

TEST_F(TcpConnectionTest, ResetByThePeerIsAReceiveError)
{
    TcpPeer peer;
    connectTo(peer);
    peer.reset();
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kError, 1));
    EXPECT_EQ(owner.first(EventKind::kError)->error.operation, ConnectionError::RECEIVE);
    EXPECT_EQ(owner.first(EventKind::kError)->error.value, ECONNRESET);
    EXPECT_FALSE(connection->IsConnected());
}

TEST_F(TcpConnectionTest, DisconnectWaitsUntilQueuedMessagesAreWritten)
{
    LogCapture log;
    TcpPeer peer;
    connectTo(peer);
    const std::string message = pattern(4 << 20, 9);
    for (int i = 0; i < 3; ++i)
        connection->Send(message.data(), static_cast<int>(message.size()));
    std::string received;
    // Disconnect blocks until the 12 MiB are written, so the peer has to read on another thread.
    std::thread reader([&] { received = peer.receive(3 * message.size(), milliseconds(20000)); });

    connection->Disconnect();
    EXPECT_FALSE(connection->IsConnected());
    reader.join();
    EXPECT_EQ(received.size(), 3 * message.size());
    EXPECT_TRUE(received == message + message + message);
    EXPECT_TRUE(peer.waitForClose());
    log.flush();
    // This line would appear if messages had been dropped instead of written.
    EXPECT_TRUE(log.matching("Queue for sending was cleared").empty());
}

TEST_F(TcpConnectionTest, DisconnectDropsTheQueueOfAFailedConnection)
{
    LogCapture log;
    TcpPeer peer;
    connectTo(peer);
    // 48 MiB in all to a peer that does not read, so messages are still queued when the reset
    // comes.
    const std::string message(16 << 20, 'q');
    for (int i = 0; i < 3; ++i)
        connection->Send(message.data(), static_cast<int>(message.size()));
    peer.reset();
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kError, 1));
    // A reset can fail both the pending read and the pending write, yet the owner is told once.
    owner.pumpFor(milliseconds(50));
    EXPECT_EQ(owner.count(EventKind::kError), 1u);

    connection->Disconnect();
    log.flush();
    EXPECT_EQ(log.matching("Queue for sending was cleared").size(), 1u);
    // The error had already moved the state to DISCONNECTED, so Disconnect warns about that and
    // still clears the queue.
    EXPECT_EQ(log.matching("Connection is already in DISCONNECTED state").size(), 1u);
}

// Messages a failed connection left queued are not carried into the next connection, where
// they would also stall every later send behind a write that is no longer in flight.
TEST_F(TcpConnectionTest, ConnectAfterAFailureStartsWithAnEmptyQueue)
{
    TcpPeer peer;
    connectTo(peer);
    const std::string stale(16 << 20, 's');
    for (int i = 0; i < 3; ++i)
        connection->Send(stale.data(), static_cast<int>(stale.size()));
    peer.reset();
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kError, 1));

    // Connects straight after the failure, with no Disconnect in between that would have cleared
    // the queue.
    connection->Connect();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kConnection, 2));
    connection->Send("fresh", 5);
    // Any stale message would arrive first and show as a run of 's'.
    EXPECT_EQ(peer.receive(5), "fresh");
}

// Mended: a peer that never reads keeps the last write pending indefinitely; Disconnect
// gives up on the queue after its bound instead of waiting for the operating system.
TEST_F(TcpConnectionTest, DisconnectGivesUpOnAPeerThatNeverReads)
{
    LogCapture log;
    TcpPeer peer;
    connectTo(peer);
    connection->setSendQueueDrainLimit(milliseconds(200));
    const std::string message(16 << 20, 'q');
    for (int i = 0; i < 3; ++i)
        connection->Send(message.data(), static_cast<int>(message.size()));

    const auto started = std::chrono::steady_clock::now();
    kr_test::returns_within(milliseconds(10000), [&] { connection->Disconnect(); }, "Disconnect");
    // The lower bound shows that Disconnect did wait for its limit before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(200));
    EXPECT_FALSE(connection->IsConnected());
    log.flush();
    EXPECT_EQ(log.matching("queued messages not sent within 200 ms").size(), 1u);
    EXPECT_EQ(log.matching("Queue for sending was cleared").size(), 1u);
}

TEST_F(TcpConnectionTest, DisconnectOfADisconnectedConnectionOnlyWarns)
{
    LogCapture log;
    // Connect is never called, so the port does not matter.
    make(1);
    connection->Disconnect();
    owner.pumpFor(milliseconds(20));
    EXPECT_TRUE(owner.events.empty());
    log.flush();
    EXPECT_EQ(log.matching("Connection is already in DISCONNECTED state").size(), 1u);
}

TEST_F(TcpConnectionTest, ConnectsAgainAfterDisconnect)
{
    TcpPeer peer;
    connectTo(peer);
    connection->Disconnect();
    EXPECT_TRUE(peer.waitForClose());

    connection->Connect();
    ASSERT_TRUE(peer.accept());
    // The count includes the first connection, so 2 means the second one is up.
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kConnection, 2));
    connection->Send("again", 5);
    EXPECT_EQ(peer.receive(5), "again");
}

// Mended: the owner stopped reading while a chunk waits for room in the ring; destroying the
// connection still returns, since the wait ends once the connection is not connected.
TEST_F(TcpConnectionTest, DestructionDoesNotWaitForAnOwnerThatStoppedReading)
{
    TcpPeer peer;
    connectTo(peer);
    ASSERT_TRUE(peer.send(pattern(5000, 1)));
    // Seven events mean the ring is full and a further chunk is waiting, the state in which
    // destruction has to return.
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kReceive, 7));

    kr_test::returns_within(milliseconds(5000), [&] { connection.reset(); }, "the connection's destruction");
    EXPECT_TRUE(peer.waitForClose());
}

}  // namespace
