// The "KRNS" channel over loopback sockets: bytes on the wire, buffer growth, the sequence,
// what a receiver refuses, and the socket layer's waits.

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

#include "common/byte_cursor.h"
#include "krnet/kr_com.h"
#include "krnet_fixtures.h"

namespace {

using namespace krnet;
using Clock = std::chrono::steady_clock;

// An upper limit, not a delay: a wait ends as soon as data arrives.
constexpr kr_time kWait{2, 0};

// The announced length is written without any payload behind it, so a test can append a different
// number of bytes and make the header lie.
std::vector<uint8_t> header_bytes(uint32_t payload_length, uint16_t type)
{
    KrnsHeader header;
    header.payload_length = payload_length;
    header.type = type;
    std::vector<uint8_t> bytes(kKrnsHeaderSize);
    write_krns_header(header, bytes.data());
    return bytes;
}

TEST(KrnsChannel, ByeIsExactly36BytesOnTheWire)
{
    TcpPair pair = connect_tcp_pair();
    std::unique_ptr<Channel> channel = Channel::create(pair.client.get(), kWait);
    // Taken before sending, so the time stamp in the message cannot be earlier.
    const kr_time before = kr_time_get();
    ASSERT_EQ(channel->say(KR_MSG_TYPE_BYE, 0), 36);

    uint8_t wire[64] = {};
    // Read from the socket layer instead of through a Channel, to see the bytes before anything
    // interprets them.
    ASSERT_EQ(pair.server->try_recv(wire, 36, kWait), 36);
    const std::vector<uint8_t> expected_start = {'K', 'R', 'N', 'S', 0, 36, 0, 0,  // fourcc, header size, reserved
                                                 0, 0, 0, 0,                       // payload length
                                                 0, 1, 0, 0,                       // first sequence, reserved
                                                 0, 2, 0, 0};                      // BYE, kind none
    // The 36 bytes are 20 of fixed fields, 8 of send time and 8 of receive time. Numbers are
    // big-endian and the first sequence is 1, not 0.
    EXPECT_EQ(std::vector<uint8_t>(wire, wire + 20), expected_start);
    const kr_time sent = kr_time_read_net(wire + 20);
    // The difference is first minus second, so 0 or less means sent is not before the start. The
    // next check allows up to 5 seconds the other way.
    EXPECT_LE(kr_time_diff_usec(before, sent), 0);
    EXPECT_LT(kr_time_diff_usec(sent, before), 5000000);
    EXPECT_EQ(std::vector<uint8_t>(wire + 28, wire + 36), std::vector<uint8_t>(8, 0));  // receive time
    EXPECT_EQ(pair.server->try_recv(wire, 1, kr_time{0, 50000}), 0);                     // nothing more
}

TEST(KrnsChannel, A100000BytePayloadGrowsTheHearBufferOnceToItsSize)
{
    TcpPair pair = connect_tcp_pair();
    std::unique_ptr<Channel> sender = Channel::create(pair.client.get(), kWait);
    std::unique_ptr<Channel> receiver = Channel::create(pair.server.get(), kWait);
    ASSERT_EQ(receiver->hear_capacity(), kInitialPayloadCapacity);
    std::vector<uint8_t> payload(100000);
    // The uint8_t counter wraps after 255, giving a repeating pattern that shows shifted or
    // missing bytes where a constant fill would not.
    std::iota(payload.begin(), payload.end(), uint8_t{0});

    // The first round has to grow the buffer, the second has to reuse it. Both ends share one
    // thread, so the system's socket buffers hold the whole message before hear() starts.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(sender->say_data(KR_MSG_TYPE_PAYLOAD, payload.data(), 100000), 100036);
        uint32_t length = 0;
        ASSERT_EQ(receiver->hear(KR_MSG_TYPE_PAYLOAD, &length), 100036);
        EXPECT_EQ(length, 100000u);
        // Exactly the payload's size, without the header and without rounding up.
        EXPECT_EQ(receiver->hear_capacity(), 100000u);
        EXPECT_EQ(std::vector<uint8_t>(receiver->hear_payload(), receiver->hear_payload() + length), payload);
        EXPECT_EQ(receiver->heard().kind, KR_MSG_KIND_DATA);
    }
}

TEST(KrnsChannel, SequenceWrapsFrom65535To0)
{
    RawUdpSocket sink;
    std::unique_ptr<Network> network = Network::create(Protocol::Udp, nullptr);
    ASSERT_EQ(network->set_address("127.0.0.1", sink.port()), 0);
    std::unique_ptr<Channel> channel = Channel::create(network.get(), kWait);
    // Datagrams beyond the sink's buffer are dropped by the system; only the last two count.
    for (int i = 0; i < 65534; ++i)
        ASSERT_EQ(channel->say(KR_MSG_TYPE_PAYLOAD, 0), 36);
    // Sequences start at 1, so the loop used 1 to 65534 and the next two are 65535 and 0. Emptying
    // the sink first makes room for them and leaves them as the only datagrams to read.
    sink.drain();
    ASSERT_EQ(channel->say(KR_MSG_TYPE_PAYLOAD, 0), 36);
    ASSERT_EQ(channel->say(KR_MSG_TYPE_PAYLOAD, 0), 36);
    for (uint16_t expected : {uint16_t{65535}, uint16_t{0}}) {
        const std::vector<uint8_t> datagram = sink.receive();
        KrnsHeader header;
        ASSERT_EQ(parse_krns_header(datagram.data(), datagram.size(), header), HeaderCheck::Ok);
        EXPECT_EQ(header.sequence, expected);
    }
}

TEST(KrnsChannel, UdpDatagramsThatAreNotExactlyOneMessageAreRefused)
{
    std::unique_ptr<Network> network = Network::create(Protocol::Udp, nullptr);
    BindAddress local{0, "127.0.0.1"};
    ASSERT_EQ(network->bind(local), 0);
    // Bound but not connected, so it hears datagrams from any sender, here the raw socket.
    std::unique_ptr<Channel> channel = Channel::create(network.get(), kr_time{0, 300000});
    RawUdpSocket peer;

    struct Case {
        const char* label;
        uint32_t announced;
        size_t carried;
        int expected;
    };
    // The valid datagram comes last, which also shows that the refused ones left nothing behind in
    // the channel. Its result is 36 + 50 = 86, header included.
    const Case cases[] = {
        // A short datagram must not be completed from the next one.
        {"shorter than announced", 100, 50, -1},
        {"longer than announced", 10, 50, -1},
        {"as announced", 50, 50, 86},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> datagram = header_bytes(c.announced, KR_MSG_TYPE_PAYLOAD);
        datagram.resize(kKrnsHeaderSize + c.carried, 0xAB);
        peer.send_to(local.port, datagram);
        uint32_t length = 0;
        // Type 0 accepts any message type, so a -1 can only be about the size.
        EXPECT_EQ(channel->hear(0, &length), c.expected);
    }
    // A datagram larger than the hear buffer is dropped whole, never taken cut short.
    std::vector<uint8_t> oversize = header_bytes(20000, KR_MSG_TYPE_PAYLOAD);
    // Announced and carried lengths agree here, so the buffer's capacity is the only reason to
    // refuse. Over TCP the buffer would grow instead.
    oversize.resize(kKrnsHeaderSize + 20000);
    peer.send_to(local.port, oversize);
    uint32_t length = 0;
    EXPECT_EQ(channel->hear(0, &length), -1);
}

TEST(KrnsChannel, AnUnexpectedTypeIsRefusedAfterTheWholeMessageSoTheStreamStaysAligned)
{
    TcpPair pair = connect_tcp_pair();
    std::unique_ptr<Channel> sender = Channel::create(pair.client.get(), kWait);
    std::unique_ptr<Channel> receiver = Channel::create(pair.server.get(), kWait);
    ASSERT_GT(sender->say_text(KR_MSG_TYPE_HELLO, "client connection request"), 0);
    ASSERT_GT(sender->say(KR_MSG_TYPE_BYE, 0), 0);
    uint32_t length = 0;
    // HELLO is not the type asked for, but its text must be read off the stream as well. Stopping
    // after the header would make the next call take the text for a header and miss the BYE.
    EXPECT_EQ(receiver->hear(KR_MSG_TYPE_BYE, &length), -1);
    EXPECT_EQ(receiver->hear(KR_MSG_TYPE_BYE, &length), 36);
}

TEST(KrnsChannel, AClosedTcpPeerEndsTheWaitAtOnce)
{
    TcpPair pair = connect_tcp_pair();
    std::unique_ptr<Channel> receiver = Channel::create(pair.server.get(), kr_time{5, 0});
    // The pair held the only reference to the client, so this closes the connection.
    pair.client.reset();
    const auto started = Clock::now();
    uint32_t length = 0;
    EXPECT_EQ(receiver->hear(0, &length), -1);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));  // not the 5-second deadline
}

TEST(KrnsChannel, SeveralChannelsDeliverFromTheFirstReadyInListOrder)
{
    RawUdpSocket peer;
    std::unique_ptr<Network> networks[2];
    std::unique_ptr<Channel> channels[2];
    BindAddress addresses[2];
    for (int i = 0; i < 2; ++i) {
        networks[i] = Network::create(Protocol::Udp, nullptr);
        addresses[i] = BindAddress{0, "127.0.0.1"};
        ASSERT_EQ(networks[i]->bind(addresses[i]), 0);
        channels[i] = Channel::create(networks[i].get(), kWait);
    }
    // Sent to the second channel first, so arrival order and list order disagree and the result
    // shows which one counts.
    peer.send_to(addresses[1].port, header_bytes(0, KR_MSG_TYPE_END));
    peer.send_to(addresses[0].port, header_bytes(0, KR_MSG_TYPE_PAYLOAD));
    Channel* const set[] = {channels[0].get(), channels[1].get()};
    // Not a valid index, so a call that leaves it unset is noticed.
    size_t delivered = 9;
    uint32_t length = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both datagrams queued
    ASSERT_EQ(coms_hear(set, 2, 0, &length, kWait, &delivered), 36);
    EXPECT_EQ(delivered, 0u);
    // The flag marks just the network that delivered, even though the other one has a datagram
    // waiting too.
    EXPECT_TRUE(networks[0]->has_data);
    EXPECT_FALSE(networks[1]->has_data);
    ASSERT_EQ(coms_hear(set, 2, 0, &length, kWait, &delivered), 36);
    EXPECT_EQ(delivered, 1u);
    EXPECT_EQ(channels[1]->heard().type, KR_MSG_TYPE_END);
    // Nothing left: the wait ends with 0.
    EXPECT_EQ(coms_hear(set, 2, 0, &length, kr_time{0, 30000}, &delivered), 0);
}

TEST(KrNetwork, AConnectTimeOutBelowOneSecondStillWaits)
{
    std::unique_ptr<Network> listener = Network::create(Protocol::Tcp, nullptr);
    BindAddress any{0, "127.0.0.1"};
    ASSERT_EQ(listener->bind(any), 0);
    ASSERT_EQ(listener->listen(1), 0);
    std::unique_ptr<Network> client = Network::create(Protocol::Tcp, nullptr);
    // With the seconds part at 0, counting whole seconds only would give no wait at all. Nobody
    // calls accept(): the system completes the connection from the listen queue.
    EXPECT_EQ(client->connect("127.0.0.1", any.port, kr_time{0, 500000}), 0);
}

TEST(KrNetwork, TheAbortFlagEndsReceivesAndConnectsWithMinus2)
{
    krnet_abort_flag abort{0};
    TcpPair pair = connect_tcp_pair(&abort);
    // Raised only after the pair is connected, since the flag would stop the connects as well.
    abort.store(1);
    uint8_t byte = 0;
    EXPECT_EQ(pair.server->try_recv(&byte, 1, kWait), -2);
    EXPECT_EQ(pair.client->send(&byte, 1), -2);
    std::unique_ptr<Network> other = Network::create(Protocol::Tcp, &abort);
    // No listener is needed: a refused connect gives -1, so -2 shows that the flag was honoured.
    EXPECT_EQ(other->connect("127.0.0.1", 9, kWait), -2);
    // A zero time-out reads nothing.
    std::unique_ptr<Network> idle = Network::create(Protocol::Udp, nullptr);
    EXPECT_EQ(idle->try_recv(&byte, 1, kr_time{0, 0}), 0);
}

TEST(KrNetwork, AcceptedUdpNetworksShareTheListeningSocket)
{
    std::unique_ptr<Network> listener = Network::create(Protocol::Udp, nullptr);
    BindAddress local{0, "127.0.0.1"};
    ASSERT_EQ(listener->bind(local), 0);
    std::unique_ptr<Network> client = Network::create(Protocol::Udp, nullptr);
    ASSERT_EQ(client->connect("127.0.0.1", local.port, kWait), 0);  // sends the connection word
    std::unique_ptr<Network> accepted;
    ASSERT_EQ(listener->accept(kWait, accepted), 0);
    // Kept before the listener goes away. The accepted network uses the same descriptor, not a
    // duplicate, and must keep it open after the listener is destroyed.
    const int fd = listener->fd();
    listener.reset();
    const uint8_t ping[] = {1, 2, 3};
    ASSERT_EQ(accepted->fd(), fd);
    EXPECT_EQ(accepted->send(ping, sizeof ping), 3);  // still open
    uint8_t got[8] = {};
    // More room than needed: a UDP receive returns one datagram's length, here 3, and does not
    // wait to fill the buffer.
    EXPECT_EQ(client->try_recv(got, sizeof got, kWait), 3);

    // A first datagram that is not the connection word is refused.
    std::unique_ptr<Network> strict = Network::create(Protocol::Udp, nullptr);
    BindAddress strict_local{0, "127.0.0.1"};
    ASSERT_EQ(strict->bind(strict_local), 0);
    RawUdpSocket stranger;
    // Four bytes that differ from the channel's own fourcc only in the last one, so a partial
    // comparison would let them in.
    stranger.send_to(strict_local.port, {'K', 'R', 'N', 'X'});
    std::unique_ptr<Network> refused;
    EXPECT_EQ(strict->accept(kWait, refused), -1);
    EXPECT_EQ(refused, nullptr);
}

}  // namespace
