/*
 * Runs UdpConnection over loopback sockets: a UdpPeer plays the far side and an EventRecorder
 * collects what the connection reports. A case builds a connection on the service's io context,
 * pumps the recorder until the awaited event has come, then checks the events and both ends.
 * Incoming bytes are fetched with Read after a receive event; outgoing ones are judged by what the
 * peer receives. Tests that need the peer start from connectTo, which leaves both sides ready to
 * send.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "event_recorder.h"
#include "loopback_peers.h"
#include "transport/connections_service.h"
#include "transport/udp_connection.h"

namespace {

using std::chrono::milliseconds;

class UdpConnectionTest : public ::testing::Test {
protected:
    std::shared_ptr<UdpConnection> make(EventRecorder& recorder, uint16_t port,
                                        std::unique_ptr<EndpointResolver> resolver = nullptr)
    {
        auto made = std::make_shared<UdpConnection>(
            service.ioContext(), std::make_shared<const UdpConnectionParameters>("127.0.0.1", port),
            std::move(resolver));
        // The handler goes on before the connection is handed out, so the recorder misses nothing
        // that Connect reports.
        made->AddHandler(recorder.handler);
        return made;
    }

    // A connection to the peer that has introduced itself, so the peer can answer.
    std::shared_ptr<UdpConnection> connectTo(EventRecorder& recorder, UdpPeer& peer)
    {
        auto made = make(recorder, peer.port());
        made->Connect();
        EXPECT_TRUE(recorder.pumpUntilCount(EventKind::kConnection, 1));
        made->Send("hi", 2);
        // Taking the greeting off the peer's socket leaves the next receive() to the test's own
        // datagrams; DatagramsLeaveWholeAndInOrder counts on that from its first comparison.
        EXPECT_EQ(peer.receive(), "hi");
        return made;
    }

    ConnectionsService service{3};  // outlives the connections
};

TEST_F(UdpConnectionTest, ExchangesDatagramsWithThePeer)
{
    UdpPeer peer;
    EventRecorder owner;
    auto connection = connectTo(owner, peer);

    ASSERT_TRUE(peer.reply("pong"));
    ASSERT_TRUE(owner.pumpUntilCount(EventKind::kReceive, 1));
    char buffer[128];
    ASSERT_EQ(connection->Read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "pong");
    EXPECT_FALSE(owner.ran_off_owner_thread);
}

// Linux would cut an over-long datagram silently; it must be reported, never passed on cut.
TEST_F(UdpConnectionTest, DatagramLongerThanTheReadBufferIsAReceiveError)
{
    struct Case {
        std::size_t size;
        bool delivered;
    };
    // 128 and 129 stand on either side of the limit: 128 bytes still arrive whole, 129 bring
    // EMSGSIZE, no data and a closed connection. The test's own buffer holds 256, so it cannot be
    // what cuts a datagram.
    for (const Case c : {Case{1, true}, Case{128, true}, Case{129, false}, Case{200, false}}) {
        SCOPED_TRACE(c.size);
        UdpPeer peer;
        EventRecorder owner;
        auto connection = connectTo(owner, peer);
        ASSERT_TRUE(peer.reply(std::string(c.size, 'd')));
        // Either event ends the wait, so a wrong outcome is caught by the checks below.
        ASSERT_TRUE(owner.pumpUntil([&] { return owner.count(EventKind::kReceive) + owner.count(EventKind::kError) > 0; }));

        char buffer[256];
        if (c.delivered) {
            EXPECT_EQ(connection->Read(buffer, sizeof buffer), c.size);
            EXPECT_TRUE(connection->IsConnected());
        } else {
            ASSERT_EQ(owner.count(EventKind::kError), 1u);
            EXPECT_EQ(owner.first(EventKind::kError)->error.operation, ConnectionError::RECEIVE);
            EXPECT_EQ(owner.first(EventKind::kError)->error.value, EMSGSIZE);
            EXPECT_EQ(connection->Read(buffer, sizeof buffer), 0u);
            EXPECT_FALSE(connection->IsConnected());
        }
    }
}

// A broadcast address refuses the connect of a socket without SO_BROADCAST (access denied).
TEST_F(UdpConnectionTest, ConnectTriesEachAddressAndReportsEveryRefusal)
{
    UdpPeer peer;
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        std::size_t logs;
        bool connected;
    };
    const Case cases[] = {
        {"second address accepts", {"255.255.255.255", "127.0.0.1"}, 1, true},
        {"every address refuses", {"255.255.255.255", "255.255.255.255"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecorder owner;
        auto connection = make(owner, peer.port(), std::make_unique<FixedResolver>(service.ioContext(), c.addresses));
        connection->Connect();
        ASSERT_TRUE(owner.pumpUntil([&] { return owner.count(EventKind::kConnection) + owner.count(EventKind::kError) > 0; }));
        // Pumping goes on a little after the first result, so that a second error or a late
        // connection event would still be counted.
        owner.pumpFor(milliseconds(20));

        EXPECT_EQ(owner.count(EventKind::kLog), c.logs);
        EXPECT_EQ(owner.first(EventKind::kLog)->text, "TryConnect, udp connect attempt is failed.Error: Permission denied");
        EXPECT_EQ(owner.count(EventKind::kConnection), c.connected ? 1u : 0u);
        EXPECT_EQ(connection->IsConnected(), c.connected);
        if (!c.connected) {
            ASSERT_EQ(owner.count(EventKind::kError), 1u);
            EXPECT_EQ(owner.first(EventKind::kError)->error.operation, ConnectionError::CONNECT);
            EXPECT_EQ(owner.first(EventKind::kError)->error.value, EACCES);
            EXPECT_EQ(owner.events.back().kind, EventKind::kError);
        }
    }
}

TEST_F(UdpConnectionTest, DatagramsLeaveWholeAndInOrder)
{
    UdpPeer peer;
    EventRecorder owner;
    auto connection = connectTo(owner, peer);
    // The number in each text shows up a lost, joined or swapped datagram. The string dies at the
    // end of each pass, so the comparison below also needs Send to be done with the caller's bytes
    // when it returns.
    for (int i = 0; i < 50; ++i) {
        const std::string datagram = "datagram " + std::to_string(i);
        connection->Send(datagram.data(), static_cast<int>(datagram.size()));
    }
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(peer.receive(), "datagram " + std::to_string(i));
}

}  // namespace
