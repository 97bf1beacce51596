// The audio service's thread against the game server's side of the stream
// (tests/peers/audio_peer.py) on loopback.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_service.h"
#include "child_process.h"
#include "environment_system/environment_system.h"
#include "log_capture.h"
#include "poll_until.h"
#include "transport/transport_exception.h"

namespace {

// The value's hex digits differ from byte to byte, so the request dump in the first test shows the
// byte order as well: it must begin with 02468ace.
constexpr int32_t kToken = 0x2468ACE;

// Builds one step for the peer's command line, with the token in decimal: send(1) gives
// "send:1:38177486:92". The length is that of the payload alone; the 8 header bytes come on top.
std::string send(int sequence, int32_t token = kToken, int length = 92)
{
    return "send:" + std::to_string(sequence) + ":" + std::to_string(token) + ":" + std::to_string(length);
}

// Must match the bytes the peer fills its payloads with. The first byte depends on the sequence (7
// for 1, 14 for 2, 35 for 5), so comparing a payload also tells which datagram it came from.
std::vector<uint8_t> expected_payload(int sequence, int length)
{
    std::vector<uint8_t> bytes(length);
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>((sequence * 7 + i) % 256);
    return bytes;
}

// The peer runs its steps as soon as the client's request arrives; the test then reads what
// it printed.
class AudioPeer {
public:
    explicit AudioPeer(std::vector<std::string> steps) : process_(argv(std::move(steps))), port_(process_.read_port()) {}

    uint16_t port() const { return static_cast<uint16_t>(port_); }
    // The lines up to "DONE" (bounded by the read time-out).
    std::vector<std::string> finish()
    {
        std::vector<std::string> lines;
        // A read that yields no line ends the loop too, so a peer that stops early gives a short
        // list instead of a hang. Tests that index into the lines check the count first.
        while (auto line = process_.read_line()) {
            if (*line == "DONE")
                break;
            lines.push_back(*line);
        }
        return lines;
    }

private:
    static std::vector<std::string> argv(std::vector<std::string> steps)
    {
        std::vector<std::string> result{kPeerPython, peers_dir() + "/audio_peer.py"};
        result.insert(result.end(), steps.begin(), steps.end());
        return result;
    }

    // Declared before port_ because members are initialized in this order: the process must be
    // running before its port can be read from it.
    ChildProcess process_;
    int port_;
};

class AudioServiceTest : public ::testing::Test {
protected:
    // Fixes the DSCP the request is expected to carry. It is set after service_ is constructed but
    // before any test calls connect.
    void SetUp() override { environment_system::set_int(KR_ENV_NETWORK_AUDIO_DSCP, 46); }

    // The peer being done only means that its datagrams were sent; the service's thread may still
    // be taking them in. The comparison is "at least", so a test that needs the exact number
    // checks the counters afterwards.
    bool wait_for_packets(uint32_t packets)
    {
        return kr_test::poll_until([&] { return service_.getStatistics().packets_received >= packets; });
    }

    // Takes payloads until lockPacket reports none left. Each one is copied before unlockPacket,
    // since the pointer is only good while the packet is locked.
    std::vector<std::vector<uint8_t>> drain_queue()
    {
        std::vector<std::vector<uint8_t>> payloads;
        const uint8_t* payload = nullptr;
        int length = 0;
        while (service_.lockPacket(&payload, &length)) {
            payloads.emplace_back(payload, payload + length);
            service_.unlockPacket();
        }
        return payloads;
    }

    // Declared before service_, so it is destroyed after it and the capture outlives whatever the
    // service does while shutting down.
    LogCapture log_;
    AudioService service_;
};

TEST_F(AudioServiceTest, FirstPayloadReachesTheQueueAndTheRequestCarriesTokenAndDscp)
{
    AudioPeer peer({"request", send(1, kToken, 92)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    const auto lines = peer.finish();
    ASSERT_FALSE(lines.empty());
    // The token 0x02468ACE goes out big-endian, then the flags 46 << 3 | 1 = 0x171 as
    // little-endian 71 01 00 00.
    EXPECT_EQ(lines[0], "REQUEST 02468ace71010000");

    ASSERT_TRUE(wait_for_packets(1));
    const auto counters = service_.getStatistics();
    // Only the payload is counted: the datagram itself has 92 + 8 = 100 bytes.
    EXPECT_EQ(counters.bytes_received, 92u);
    EXPECT_EQ(counters.packets_lost, 0u);
    EXPECT_EQ(counters.late_packets, 0u);
    EXPECT_TRUE(service_.hasReceivedData());
    const auto payloads = drain_queue();
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], expected_payload(1, 92));
}

TEST_F(AudioServiceTest, CallbackTakesThePayloadsInsteadOfTheQueue)
{
    // The callback fills this from the service's thread while the test reads it from its own,
    // hence the mutex.
    struct Received {
        std::mutex mutex;
        std::vector<std::vector<uint8_t>> payloads;
    } received;
    service_.setStreamAudioCallback(&received, [](void* user_data, const uint8_t* payload, int size) {
        auto& r = *static_cast<Received*>(user_data);
        std::lock_guard<std::mutex> lock(r.mutex);
        r.payloads.emplace_back(payload, payload + size);
    });
    AudioPeer peer({"request", send(1), send(2, kToken, 40)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    peer.finish();
    ASSERT_TRUE(wait_for_packets(2));
    {
        std::lock_guard<std::mutex> lock(received.mutex);
        ASSERT_EQ(received.payloads.size(), 2u);
        EXPECT_EQ(received.payloads[0], expected_payload(1, 92));
        EXPECT_EQ(received.payloads[1], expected_payload(2, 40));
    }
    const uint8_t* payload = nullptr;
    int length = 0;
    // The queue must have stayed empty: with a callback set, a payload goes to the callback alone
    // and is not queued as well.
    EXPECT_FALSE(service_.lockPacket(&payload, &length));
}

// The player thread drains the queue as soon as it sees the count move: each payload is
// handed on (queued, or given to the callback as here) before it is counted.
TEST_F(AudioServiceTest, APayloadIsHandedOnBeforeItIsCounted)
{
    struct Seen {
        AudioService* service;
        std::mutex mutex;
        std::vector<uint32_t> counted_before;
    } seen{&service_, {}, {}};
    service_.setStreamAudioCallback(&seen, [](void* user_data, const uint8_t*, int) {
        auto& s = *static_cast<Seen*>(user_data);
        // Read from inside the callback, this is the count at the moment the payload is handed on,
        // which does not yet include that payload.
        const uint32_t counted = s.service->getStatistics().packets_received;
        std::lock_guard<std::mutex> lock(s.mutex);
        s.counted_before.push_back(counted);
    });
    AudioPeer peer({"request", send(1), send(2)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    peer.finish();
    ASSERT_TRUE(wait_for_packets(2));
    std::lock_guard<std::mutex> lock(seen.mutex);
    // Counting first would give 1 and 2 here instead of 0 and 1.
    EXPECT_EQ(seen.counted_before, (std::vector<uint32_t>{0, 1}));
}

TEST_F(AudioServiceTest, GapsCountAsLostLateOnesAreCountedDuplicatesDropped)
{
    // After 1 and 2, the jump to 5 counts 3 and 4 as lost. Then 4 is below the last accepted 5 and
    // is late, the second 5 is a duplicate, and 6 follows on without a gap.
    AudioPeer peer({"request", send(1), send(2), send(5), send(4), send(5), send(6)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    peer.finish();
    ASSERT_TRUE(wait_for_packets(4));
    ASSERT_TRUE(kr_test::poll_until([&] { return service_.getStatistics().late_packets == 1; }));
    const auto counters = service_.getStatistics();
    EXPECT_EQ(counters.packets_received, 4u);  // 1, 2, 5, 6
    // Stays at 2 although 4 did arrive: a late datagram is counted as late but not taken back out
    // of the losses.
    EXPECT_EQ(counters.packets_lost, 2u);
    const auto payloads = drain_queue();
    ASSERT_EQ(payloads.size(), 4u);
    EXPECT_EQ(payloads[2], expected_payload(5, 92));
    EXPECT_EQ(payloads[3], expected_payload(6, 92));
}

TEST_F(AudioServiceTest, WrongFirstTokenIsNotPlayedAndTheNextRightOneStartsPlayback)
{
    AudioPeer peer({"request", send(1, kToken + 1, 20), send(2)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    peer.finish();
    ASSERT_TRUE(wait_for_packets(1));
    // The reported size is the whole datagram, 20 payload bytes + 8 header bytes = 28. Before
    // playback starts, the message does include the token that was received.
    EXPECT_TRUE(log_.wait_for(" protocol error (size == 28; token == " + std::to_string(kToken + 1) + ")"));
    EXPECT_TRUE(log_.wait_for("Received the first sound packet of PROTOCOL_V1"));
    EXPECT_TRUE(log_.wait_for("Received the first sound packet of PROTOCOL_V2"));
    const auto payloads = drain_queue();
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], expected_payload(2, 92));
}

// A wrong token while the stream plays is reported, but the tokens admit clients to the
// stream: neither value reaches the log.
TEST_F(AudioServiceTest, WrongTokenWhilePlayingIsLoggedWithoutTheTokens)
{
    // Differs from kToken, so the search below can tell which of the two values leaked, the
    // expected or the received one.
    constexpr int32_t kStranger = 0x13579BD;
    AudioPeer peer({"request", send(1), send(2, kStranger), send(3)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    peer.finish();
    // The two packets are 1 and 3; the one with the wrong token is not counted as received.
    ASSERT_TRUE(wait_for_packets(2));
    ASSERT_TRUE(log_.wait_for("Wrong token!"));
    log_.flush();
    for (const std::string& line : log_.matching("")) {
        EXPECT_EQ(line.find(std::to_string(kToken)), std::string::npos) << line;
        EXPECT_EQ(line.find(std::to_string(kStranger)), std::string::npos) << line;
    }
    const auto payloads = drain_queue();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[1], expected_payload(3, 92));
}

TEST_F(AudioServiceTest, UnknownSenderIsReportedOnceAndNeverPlayed)
{
    // Both strangers' datagrams carry the right token, so only their source can give them away.
    // They come from the same address as the server, which leaves the port as the difference.
    AudioPeer peer({"request", "stranger:1:" + std::to_string(kToken) + ":10", "stranger:2:" + std::to_string(kToken) + ":10",
                    send(3)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    peer.finish();
    ASSERT_TRUE(wait_for_packets(1));
    log_.flush();
    // The text stops before the port, which the test does not know. Two datagrams must produce a
    // single line.
    EXPECT_EQ(log_.matching("Received data from unknown host 127.0.0.1:").size(), 1u);
    const auto payloads = drain_queue();
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], expected_payload(3, 92));
}

// An oversize datagram, from the server or a stranger, is a malformed datagram, not a socket
// failure: it is dropped and the stream goes on without a reconnect.
TEST_F(AudioServiceTest, OversizeDatagramIsDroppedWithoutReconnect)
{
    AudioPeer peer({"request", send(1), "oversize:2000", "oversize:3000:stranger", send(2)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    peer.finish();
    ASSERT_TRUE(wait_for_packets(2));
    log_.flush();
    // Only the stranger's 3000 bytes count here; the server's 2000 bytes are reported by size in
    // the next check.
    EXPECT_EQ(log_.matching("Received data from unknown host").size(), 1u) << "source checked first";
    EXPECT_EQ(log_.matching("AS: a datagram of 2000 bytes").size(), 1u);
    EXPECT_TRUE(log_.matching("reconnect").empty());
    EXPECT_TRUE(log_.matching("recv()").empty());
    EXPECT_EQ(drain_queue().size(), 2u);
}

TEST_F(AudioServiceTest, StallIsLoggedOnceAndTheRequestRepeatsUntilDataReturns)
{
    // The peer stays silent for 700 ms while it counts the repeated requests, then sends again so
    // that the stream can resume.
    AudioPeer peer({"request", send(1), "count:700", send(2)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    const auto lines = peer.finish();
    // One line for the first request and one for the count, which is parsed from the text after
    // "REQUESTS ".
    ASSERT_EQ(lines.size(), 2u);
    // Re-sent every 150 ms of silence: at least 3 in 700 ms, leaving room for a loaded machine.
    const int requests = std::stoi(lines[1].substr(std::string("REQUESTS ").size()));
    EXPECT_GE(requests, 3);
    ASSERT_TRUE(wait_for_packets(2));
    EXPECT_TRUE(log_.wait_for("AS: audio stream continues to play after"));
    // The silence spans several periods of 150 ms, yet the time-out is logged for the first one
    // only.
    EXPECT_EQ(log_.matching("AS: timeout of 150 milliseconds exceeded, waiting for packets.").size(), 1u);
}

TEST_F(AudioServiceTest, SameStreamTwiceKeepsTheRunningOne)
{
    // The pause holds the first packet back, leaving time for the second connect to arrive while
    // the stream is still waiting for data.
    AudioPeer peer({"request", "pause:200", send(1)});
    service_.connect("127.0.0.1", peer.port(), kToken);
    service_.connect("127.0.0.1", peer.port(), kToken);
    peer.finish();
    ASSERT_TRUE(wait_for_packets(1));
    log_.flush();
    const auto already = log_.matching("Already connected to audio stream 127.0.0.1:" + std::to_string(peer.port()));
    ASSERT_EQ(already.size(), 1u);
    EXPECT_EQ(already[0].find(std::to_string(kToken)), std::string::npos) << "the token stays out of the log";
}

// A lenient address parser turns a bad text into 255.255.255.255: the request would go out as a
// broadcast. Only dotted IPv4 addresses are taken.
TEST_F(AudioServiceTest, HostMustBeADottedIpv4Address)
{
    // Covers a host name, a number above 255, an address with too few parts and plain text. The
    // exception comes out of connect itself, so the caller learns of it at once.
    for (const char* host : {"localhost", "999.1.1.1", "", "1.2.3", "not an address"}) {
        EXPECT_THROW(service_.connect(host, 40000, kToken), TransportException) << host;
    }
    EXPECT_FALSE(service_.hasReceivedData());
}

}  // namespace
