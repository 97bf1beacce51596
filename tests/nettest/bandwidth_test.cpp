// The bandwidth tests over loopback: the client role against the library's own server role and
// against the Python test server, in both protocols, and the rules of the result.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "krnet/bandwidth_test.h"
#include "krnet_fixtures.h"

namespace {

using namespace krnet;

constexpr double kServerRateKbit = 20000;

// The library's server role on a thread of its own, streaming to the client for one second.
class ServerRole {
public:
    // Everything the thread needs is set up before it starts. Checks here are EXPECT because
    // gtest's ASSERT macros return from the function, which a constructor does not allow.
    explicit ServerRole(Protocol protocol, uint32_t packet_size = 0)
    {
        BandwidthTest::Config config;
        config.settings.role = Role::Server;
        config.settings.direction = Direction::ClientReceives;
        config.settings.protocol = protocol;
        config.settings.rate_kbit = kServerRateKbit;
        config.settings.duration_seconds = 1;
        config.settings.packet_size = packet_size;
        config.channel_timeout = kr_time{3, 0};
        EXPECT_EQ(BandwidthTest::create(config, &abort_, test_), 0);
        // The port is copied out before run() starts, so port() never touches test_ while the
        // other thread is using it.
        port_ = test_->port();
        // Started in the body rather than in the initialiser list: code_ and result_ are declared
        // after thread_, and a thread started earlier could write them before their own
        // initialisers ran.
        thread_ = std::thread([this] { code_ = test_->run(result_); });
    }
    // A test that leaves early through a failed ASSERT still joins here; destroying a joinable
    // std::thread would end the whole program. abort_ is not raised, so this waits until run()
    // returns by itself.
    ~ServerRole() { finish(); }

    uint16_t port() const { return port_; }
    void abort() { abort_.store(1); }
    // Can be called repeatedly: after the first join the thread is no longer joinable, and the
    // destructor's call just returns the same code. The join also makes the thread's writes to
    // code_ and result_ visible to the caller.
    int finish()
    {
        if (thread_.joinable())
            thread_.join();
        return code_;
    }
    // Valid only after finish(); before that the server thread may still be writing it.
    const BandwidthResult& result() const { return result_; }

private:
    // Declared before test_, which was given its address, so the flag is destroyed after the
    // object that reads it.
    krnet_abort_flag abort_{0};
    std::unique_ptr<BandwidthTest> test_;
    uint16_t port_ = 0;
    std::thread thread_;
    // A value none of the tests expect, so a run that never stored its code cannot pass for a 0,
    // -1 or -2.
    int code_ = -100;
    BandwidthResult result_;
};

// Each protocol fills its own part: TCP the bandwidth, UDP the three counts. The other part stays
// 0.
struct ClientOutcome {
    int code = -100;
    double bandwidth = 0;
    uint32_t packets = 0, errors = 0, out_of_order = 0;
};

ClientOutcome run_client(Protocol protocol, uint16_t port)
{
    ClientOutcome outcome;
    if (protocol == Protocol::Tcp)
        outcome.code = krnet_run_test_tcp_client("127.0.0.1", port, 1, 2, &outcome.bandwidth, nullptr);
    else
        outcome.code = krnet_run_test_udp_client("127.0.0.1", port, 1, 2, 4000, &outcome.packets, &outcome.errors,
                                                 &outcome.out_of_order, nullptr);
    return outcome;
}

// UDP may lose datagrams even over loopback, so losses are bounded by the packet count instead of
// being required to be 0.
void expect_measured(Protocol protocol, const ClientOutcome& outcome)
{
    EXPECT_EQ(outcome.code, 0);
    if (protocol == Protocol::Tcp) {
        EXPECT_GT(outcome.bandwidth, 0);
    } else {
        EXPECT_GT(outcome.packets, 0u);
        EXPECT_LE(outcome.errors, outcome.packets);
    }
}

TEST(BandwidthTest, OneSecondRunsAgainstTheLibrarysServerRole)
{
    for (Protocol protocol : {Protocol::Tcp, Protocol::Udp}) {
        SCOPED_TRACE(protocol == Protocol::Tcp ? "tcp" : "udp");
        ServerRole server(protocol);
        const ClientOutcome outcome = run_client(protocol, server.port());
        expect_measured(protocol, outcome);
        // Must come before result() is read below, since it waits for the server thread to finish
        // writing.
        EXPECT_EQ(server.finish(), 0);
        // The client's final counts are the server's: what it sent and what got lost.
        if (protocol == Protocol::Udp) {
            EXPECT_EQ(outcome.packets, server.result().packets);
            EXPECT_EQ(outcome.errors, server.result().errors);
        }
    }
}

TEST(BandwidthTest, OneSecondRunsAgainstThePythonServer)
{
    for (Protocol protocol : {Protocol::Tcp, Protocol::Udp}) {
        const bool tcp = protocol == Protocol::Tcp;
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        // The UDP size of 1310 is payload; with the 36-byte message header each datagram is 1346
        // bytes.
        KrnsPeer peer({"bandwidth", "--protocol", tcp ? "tcp" : "udp", "--packet-size", tcp ? "100000" : "1310",
                       "--rate", "20000"});
        const ClientOutcome outcome = run_client(protocol, peer.port());
        expect_measured(protocol, outcome);
        // line_starting() discards the lines it passes over, so HELLO, SETTINGS and SENT have to
        // be asked for in the order the peer prints them.
        EXPECT_EQ(peer.line_starting("HELLO "), "HELLO client connection request");
        EXPECT_EQ(peer.line_starting("SETTINGS "), tcp ? "SETTINGS direction=2 protocol=2" : "SETTINGS direction=2 protocol=1");
        EXPECT_FALSE(peer.line_starting("SENT ").empty());
    }
}

TEST(BandwidthTest, TheServersReportReplacesTheCountsButNotTheBytes)
{
    // The peer reports 7 packets, 3 errors and 2 out of order whatever it really streamed. At this
    // rate one second carries hundreds of datagrams, so reported and counted figures cannot agree
    // by chance.
    KrnsPeer peer({"bandwidth", "--protocol", "udp", "--rate", "4000", "--report", "7,3,2"});
    BandwidthTest::Config config;
    config.settings.port = peer.port();
    config.settings.protocol = Protocol::Udp;
    config.settings.duration_seconds = 1;
    config.host = "127.0.0.1";
    config.channel_timeout = kr_time{1, 0};
    config.connect_timeout = kr_time{2, 0};
    std::unique_ptr<BandwidthTest> test;
    ASSERT_EQ(BandwidthTest::create(config, nullptr, test), 0);
    BandwidthResult result;
    ASSERT_EQ(test->run(result), 0);
    EXPECT_EQ(result.packets, 7u);
    EXPECT_EQ(result.errors, 3u);
    EXPECT_EQ(result.out_of_order, 2u);
    // The bytes stay the client's own count of what arrived, headers included.
    EXPECT_GT(result.total_bytes, 7u * 1346u);
    // Whole datagrams of 1310 + 36 = 1346 bytes leave no remainder. A total derived from the
    // report would be just 7 * 1346 = 9422, which the check above excludes.
    EXPECT_EQ(result.total_bytes % 1346u, 0u);
    EXPECT_GT(result.bandwidth_kbit, 0);
    const std::string sent = peer.line_starting("SENT ");
    unsigned long long peer_bytes = 0;
    // %*u reads the packet count without storing it, so a full match returns 1, not 2.
    ASSERT_EQ(std::sscanf(sent.c_str(), "SENT packets=%*u bytes=%llu", &peer_bytes), 1) << sent;
    // At most, not equal: datagrams lost on the way are in the peer's total but not in the
    // client's.
    EXPECT_LE(result.total_bytes, peer_bytes);
}

TEST(BandwidthTest, AnAbortSetBeforehandGivesMinus2AndNoConnection)
{
    // A real listener, so that a connection attempt would succeed and be noticed by the accept()
    // below. It serves the UDP run too, because that protocol also opens its control connection
    // over TCP.
    std::unique_ptr<Network> listener = Network::create(Protocol::Tcp, nullptr);
    // Port 0 lets the system pick a free one; bind() writes the chosen port back into the struct.
    BindAddress any{0, "127.0.0.1"};
    ASSERT_EQ(listener->bind(any), 0);
    ASSERT_EQ(listener->listen(1), 0);
    const krnet_abort_flag abort{1};
    // Starts at -1 so the last check can tell that an aborted run left the output alone.
    double bandwidth = -1;
    EXPECT_EQ(krnet_run_test_tcp_client("127.0.0.1", any.port, 1, 2, &bandwidth, &abort), -2);
    uint32_t packets = 0;
    EXPECT_EQ(krnet_run_test_udp_client("127.0.0.1", any.port, 1, 2, 0, &packets, nullptr, nullptr, &abort), -2);
    std::unique_ptr<Network> nobody;
    EXPECT_EQ(listener->accept(kr_time{0, 100000}, nobody), -1);  // no HELLO: not even a connection
    EXPECT_DOUBLE_EQ(bandwidth, -1);
}

TEST(BandwidthTest, NothingListeningFailsWithMinus1)
{
    // Keeping the port bound for the whole test stops another process from listening on it.
    std::unique_ptr<Network> closed = Network::create(Protocol::Tcp, nullptr);
    BindAddress any{0, "127.0.0.1"};
    ASSERT_EQ(closed->bind(any), 0);  // bound, never listening: connects are refused
    double bandwidth = 0;
    EXPECT_EQ(krnet_run_test_tcp_client("127.0.0.1", any.port, 1, 1, &bandwidth, nullptr), -1);
}

// Drives the server role by hand up to its SETTINGS answer and then with a REPORT that claims
// more packets than the server sent.
TEST(BandwidthTest, ServerRoleIsReadyForUdpBeforeItAnswersAndNeverReportsNegativeLosses)
{
    // The order is fixed: the client opens HELLO, SETTINGS, REPORT and BYE, the server opens BEGIN
    // and END, and each is answered before the next step.
    ServerRole server(Protocol::Udp);
    std::unique_ptr<Network> control_network = Network::create(Protocol::Tcp, nullptr);
    ASSERT_EQ(control_network->connect("127.0.0.1", server.port(), kr_time{2, 0}), 0);
    std::unique_ptr<Channel> control = Channel::create(control_network.get(), kr_time{3, 0});
    uint32_t length = 0;
    ASSERT_GT(control->say_text(KR_MSG_TYPE_HELLO, "client connection request"), 0);
    ASSERT_GT(control->hear(KR_MSG_TYPE_HELLO, &length), 0);
    BandwidthSettings settings;
    settings.protocol = Protocol::Udp;
    uint8_t record[kSettingsSize];
    write_settings(settings, record);
    ASSERT_GT(control->say_data(KR_MSG_TYPE_SETTINGS, record, sizeof record), 0);
    ASSERT_GT(control->hear(KR_MSG_TYPE_SETTINGS, &length), 0);

    // The answer is out, so the UDP port must already be taken by the server.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(probe);

    // Connecting over UDP sends a datagram, from which the server learns where to stream. It has
    // to go out before BEGIN is answered.
    std::unique_ptr<Network> data_network = Network::create(Protocol::Udp, nullptr);
    ASSERT_EQ(data_network->connect("127.0.0.1", server.port(), kr_time{2, 0}), 0);
    std::unique_ptr<Channel> data = Channel::create(data_network.get(), kr_time{3, 0});
    ASSERT_GT(control->hear(KR_MSG_TYPE_BEGIN, &length), 0);
    ASSERT_GT(control->say(KR_MSG_TYPE_BEGIN, 0), 0);
    Channel* const set[] = {control.get(), data.get()};
    size_t delivered = 0;
    int received = 0;
    // Type 0 accepts any message, so the loop swallows payloads and stops at the first other type.
    // A time-out or an error also stops it, which is why received is checked before the type.
    while ((received = coms_hear(set, 2, 0, &length, kr_time{3, 0}, &delivered)) > 0 &&
           set[delivered]->heard().type == KR_MSG_TYPE_PAYLOAD) {
    }
    ASSERT_GT(received, 0);
    ASSERT_EQ(set[delivered]->heard().type, KR_MSG_TYPE_END);
    ASSERT_GT(control->say(KR_MSG_TYPE_END, 0), 0);
    // Little-endian: 0x40 + (0x42 << 8) + (0x0F << 16) = 64 + 16896 + 983040.
    const uint8_t report[kReportSize] = {0x40, 0x42, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 1000000 packets
    ASSERT_GT(control->say_data(KR_MSG_TYPE_REPORT, report, sizeof report), 0);
    ASSERT_GT(control->hear(KR_MSG_TYPE_REPORT, &length), 0);
    ASSERT_EQ(length, kReportSize);
    const uint8_t* answer = control->hear_payload();
    // Had the server sent 2000 packets, an unsigned 2000 - 1000000 would come out as 4293969296
    // losses.
    EXPECT_EQ(answer[4] | answer[5] << 8 | answer[6] << 16 | answer[7] << 24, 0);  // losses: none, not a wrap
    ASSERT_GT(control->say(KR_MSG_TYPE_BYE, 0), 0);
    ASSERT_GT(control->hear(KR_MSG_TYPE_BYE, &length), 0);
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(server.result().errors, 0u);
}

}  // namespace
