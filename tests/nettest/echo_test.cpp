// The echo tests over loopback against the Python echo servers: version 1 with its receive
// thread (and the replies it must refuse), version 2 with its losses and its abort.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "krnet/echo_v1.h"
#include "krnet_fixtures.h"

namespace {

using namespace krnet;
using Clock = std::chrono::steady_clock;

// Short waits: the service's seconds are not what these tests are about.
const EchoV1Timing kQuickV1{kr_time{0, 300000}, kr_time{0, 200000}, 250000};

// The record starts zeroed and the copy stops one byte short of the array, so a host name that is
// too long is cut but stays terminated. An empty host makes an entry that the test run skips.
krnet_echo_server server_record(const char* host, uint16_t port, int64_t id)
{
    krnet_echo_server record{};
    std::strncpy(record.host, host, sizeof record.host - 1);
    record.port = port;
    record.server_id = id;
    return record;
}

// Each case sends 10 packets and differs only in how the peer replies. Replies that are refused
// must leave the same record as no reply at all.
TEST(EchoV1, CountsOnlyEchoesFromTheServerTheyName)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
        uint16_t received;
    };
    const Case cases[] = {
        {"answers", {}, 10},
        {"silent", {"--silent"}, 0},
        // The index must name a listed server: the reply is dropped, no record is written.
        {"answers for an index beyond the list", {"--index-offset", "5"}, 0},
        {"answers from another port", {"--other-socket"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> arguments = {"echo1", "--timeout", "3"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // A new peer for each case, so the lines read below belong to this case alone.
        KrnsPeer peer(arguments);
        krnet_echo_server servers[] = {server_record("127.0.0.1", peer.port(), 42)};
        // The code is 0 even when nothing comes back: silence is a measurement, not a failure. The
        // list has one entry, so an index shifted by 5 points past its end.
        ASSERT_EQ(run_echo_v1(servers, 1, nullptr, kQuickV1), 0);
        const krnet_echo_server& s = servers[0];
        EXPECT_EQ(s.tested, 1);
        EXPECT_EQ(s.sent, 10);
        EXPECT_EQ(s.received, c.received);
        EXPECT_EQ(s.lost, 10 - c.received);
        // The caller's id has to come through the run unchanged, as it is what ties a result to
        // its server.
        EXPECT_EQ(s.server_id, 42);
        // With no echo there is nothing to average, and a 0 would read as a perfect time, so the
        // field holds a marker instead.
        if (c.received == 0)
            EXPECT_EQ(s.average, KRNET_ECHO_NO_AVERAGE);
        else
            EXPECT_LT(s.average, 1000000u);
        // The start packet's answer is held to the same checks, so a refused reply does not count
        // as an answered start either.
        EXPECT_EQ(s.start_answered, c.received > 0 ? 1 : 0);
        EXPECT_FALSE(peer.line_starting("ECHO1 type=3").empty());  // the completed packet
    }
}

TEST(EchoV1, AnEntryWithoutHostStaysUntestedAndTheOthersAreMeasured)
{
    KrnsPeer peer({"echo1", "--timeout", "3"});
    // The empty entry comes first on purpose: the measured server then has index 1, and its echoes
    // must land in servers[1] although it is the only one tested.
    krnet_echo_server servers[] = {server_record("", 10001, 1), server_record("127.0.0.1", peer.port(), 2)};
    ASSERT_EQ(run_echo_v1(servers, 2, nullptr, kQuickV1), 0);
    EXPECT_EQ(servers[0].tested, 0);
    EXPECT_EQ(servers[0].sent, 0);
    EXPECT_EQ(servers[1].tested, 1);
    EXPECT_EQ(servers[1].received, 10);
}

TEST(EchoV1, AServerThatDoesNotResolveEndsTheTestWithACode)
{
    // The .invalid domain is reserved and never resolves. Unlike an empty host, which is skipped,
    // a name that fails to resolve ends the run with a negative code before anything is sent.
    krnet_echo_server servers[] = {server_record("no-such-host.invalid", 10001, 1)};
    EXPECT_LT(run_echo_v1(servers, 1, nullptr, kQuickV1), 0);
    EXPECT_EQ(servers[0].sent, 0);
}

// Only the ping count varies between the tests; the abort test overrides two of the waits
// afterwards.
krnet_v2_echo_settings quick_v2(uint16_t count)
{
    krnet_v2_echo_settings settings{};
    settings.connect_timeout = kr_time_from_msec(800);  // below one second: still a real wait
    settings.ping_count = count;
    settings.hello_wait = kr_time_from_msec(2000);
    settings.sleep_after_failed_ping = kr_time_from_msec(10);
    settings.client_ping_wait = kr_time_from_msec(200);
    settings.server_ping_wait = kr_time_from_msec(200);
    settings.client_bye_wait = kr_time_from_msec(2000);
    settings.server_bye_wait = kr_time_from_msec(2000);
    return settings;
}

TEST(EchoV2, ALostEchoIsListedInTheByeAndCountedOnTheServersSide)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
        const char* bye_line;
        // Echoes the client should accept out of 5 pings, then whether the first ping's echo is
        // among them.
        uint16_t by_client;
        uint8_t first;
    };
    const Case cases[] = {
        {"every echo arrives", {}, "BYE2 type=3 missing=", 5, 1},
        {"the echo of ping 3 is lost", {"--drop", "3"}, "BYE2 type=3 missing=3", 4, 1},
        {"the first echo is lost", {"--drop", "1"}, "BYE2 type=3 missing=1", 4, 0},
        // Datagrams from another port are not the server's echoes, however well-formed.
        {"only a stranger echoes", {"--drop", "1,2,3,4,5", "--stranger"}, "BYE2 type=3 missing=1,2,3,4,5", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> arguments = {"echo2", "--timeout", "3"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        KrnsPeer peer(arguments);
        const krnet_v2_echo_settings settings = quick_v2(5);
        krnet_v2_echo_result result{};
        ASSERT_EQ(krnet_v2_run_test_echo_client("127.0.0.1", peer.port(), &settings, &result, nullptr), 0);
        EXPECT_EQ(peer.line_starting("HELLO2 "), "HELLO2 type=0 count=5");
        // Pings are numbered from 1, and the list after missing= is empty when every echo arrived.
        EXPECT_EQ(peer.line_starting("BYE2 "), c.bye_line);
        EXPECT_EQ(result.server_statistics, 1);
        EXPECT_EQ(result.pings_sent, 5);
        // Stays 5 in every case because the peer drops echoes, not pings. This is how a loss on
        // the way back is told from one on the way out.
        EXPECT_EQ(result.pings_received_by_server, 5);
        EXPECT_EQ(result.echoes_received_by_client, c.by_client);
        EXPECT_EQ(result.first_echo_received, c.first);
        // The longest time is set only if an echo other than the first arrived. By row: 5 > 1, 4 >
        // 1 and 4 > 0 hold, while 0 > 0 does not and the maximum stays 0.
        EXPECT_EQ(result.ping_max > 0, c.by_client > c.first);
    }
}

TEST(EchoV2, AnAbortEndsThePingLoopWithoutSleepingThroughTheRemainingSlots)
{
    // Every ping is answered only by a stranger, so every slot pauses after an unusable
    // datagram: 30 slots of a 5-second pause, were the abort not seen.
    KrnsPeer peer({"echo2", "--timeout", "5", "--stranger", "--drop",
                   "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30"});
    krnet_v2_echo_settings settings = quick_v2(30);
    settings.server_ping_wait = kr_time_from_msec(100);
    // Slept through in full, 30 pauses would take 150 seconds.
    settings.sleep_after_failed_ping = kr_time_from_msec(5000);
    krnet_abort_flag abort{0};
    // The thread holds a reference to abort, so it is joined before that goes out of scope. No
    // ASSERT stands between start and join, as an early return would destroy a joinable thread.
    std::thread aborter([&abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort.store(1);
    });
    krnet_v2_echo_result result{};
    const auto started = Clock::now();
    const int code = krnet_v2_run_test_echo_client("127.0.0.1", peer.port(), &settings, &result, &abort);
    const auto took = Clock::now() - started;
    aborter.join();
    EXPECT_EQ(code, KRNET_V2_SEND_BYE);  // the client-side statistics still come back
    EXPECT_GT(result.pings_sent, 0);
    EXPECT_LT(result.pings_sent, 30);
    // Shorter than a single 5-second pause, so the abort has to break off the pause itself;
    // checking the flag between slots would not be enough.
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(EchoV2, AByeAnswerForMorePingsThanWereListedIsRefused)
{
    // With the echo of ping 2 dropped, the client lists one missing ping, and the peer's answer
    // then carries three records too many.
    KrnsPeer peer({"echo2", "--timeout", "3", "--drop", "2", "--extra-records", "3"});
    const krnet_v2_echo_settings settings = quick_v2(4);
    krnet_v2_echo_result result{};
    EXPECT_EQ(krnet_v2_run_test_echo_client("127.0.0.1", peer.port(), &settings, &result, nullptr),
              KRNET_V2_RECEIVE_BYE);
    // The server's side is unknown; the client's own statistics are still there.
    EXPECT_EQ(result.server_statistics, 0);
    EXPECT_EQ(result.pings_received_by_server, 0);
    // The echo of ping 2 is the one missing: 4 sent, 3 received.
    EXPECT_EQ(result.pings_sent, 4);
    EXPECT_EQ(result.echoes_received_by_client, 3);
}

TEST(EchoV2, EarlyFailuresGiveTheirCodes)
{
    const krnet_v2_echo_settings settings = quick_v2(5);
    const krnet_v2_echo_settings one_ping = quick_v2(1);
    krnet_v2_echo_result result{};
    const krnet_abort_flag aborted{1};
    // Bound but not listening, so a connect is refused. The first three calls must therefore check
    // their arguments before connecting, or they would all give KRNET_V2_CONNECT.
    std::unique_ptr<Network> closed = Network::create(Protocol::Tcp, nullptr);
    BindAddress any{0, "127.0.0.1"};
    ASSERT_EQ(closed->bind(any), 0);

    EXPECT_EQ(krnet_v2_run_test_echo_client("127.0.0.1", any.port, nullptr, &result, nullptr), KRNET_V2_NO_SETTINGS);
    EXPECT_EQ(krnet_v2_run_test_echo_client("127.0.0.1", any.port, &settings, nullptr, nullptr), KRNET_V2_NO_RESULT);
    EXPECT_EQ(krnet_v2_run_test_echo_client("127.0.0.1", any.port, &one_ping, &result, nullptr),
              KRNET_V2_TOO_FEW_PINGS);
    EXPECT_EQ(krnet_v2_run_test_echo_client("127.0.0.1", any.port, &settings, &result, nullptr), KRNET_V2_CONNECT);
    KrnsPeer peer({"echo2", "--timeout", "1"});
    // This peer does accept connections, so the code comes from the abort flag: an abort before
    // the connection is reported as a failed connect.
    EXPECT_EQ(krnet_v2_run_test_echo_client("127.0.0.1", peer.port(), &settings, &result, &aborted), KRNET_V2_CONNECT);
}

}  // namespace
