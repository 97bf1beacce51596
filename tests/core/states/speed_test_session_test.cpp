// The speed-test exchange against the Python speed-test server (tests/peers/speed_test_peer.py)
// and, for the bandwidth tests, the network-test servers (tests/peers/krns_peer.py), with the
// keep-alive clock in the test's hand.

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "network.pb.h"
#include "player/states/speed_test_session.h"
#include "poll_until.h"
#include "posted_messages.h"
#include "recording_host.h"
#include "speed_test_peer.h"

using namespace std::chrono_literals;

namespace {

// CPU time the thread has used so far.
std::chrono::milliseconds cpuTime(std::thread& thread)
{
    clockid_t clock;
    timespec used{};
    // The thread must not have been joined yet, as its native handle is needed to find its CPU
    // clock. A failure of either call gives -1 ms.
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return std::chrono::milliseconds(-1);
    return std::chrono::seconds(used.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::nanoseconds(used.tv_nsec));
}

// The server picks up its protocol and duration as text arguments; the caller reads the port from
// the returned process and passes it on to the speed-test peer.
ChildProcess bandwidthServer(const char* protocol, const char* duration)
{
    return ChildProcess({kPeerPython, peers_dir() + "/krns_peer.py", "bandwidth", "--protocol", protocol,
                         "--duration", duration, "--timeout", "20"});
}

// A session on its own thread, as the speed-test state runs it.
class SpeedTestFixture : public ::testing::Test {
protected:
    // Builds the session and runs it on the fixture's thread. It contains a fatal assertion, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE. A second start needs the earlier thread joined
    // first, since assigning to a joinable std::thread terminates the program.
    void start(uint16_t port, bool network_test_disabled = false)
    {
        // An empty modulus is also how the keyless case is expressed, so a missing test key would
        // otherwise show up as a puzzling session error.
        ASSERT_FALSE(shared_test_rsa_key().modulus_base64.empty());
        SpeedTestSession::Options options;
        options.network_test_disabled = network_test_disabled;
        options.server_modulus = keyless ? std::string() : shared_test_rsa_key().modulus_base64;
        // The session takes its seconds from the test's clock, which is atomic because the test
        // moves it while the session runs on another thread.
        options.now_seconds = [this] { return clock.load(); };
        session = std::make_unique<SpeedTestSession>(host, directionTo(port), options);
        // The flag is set only after run has returned, so a true value means that the session has
        // posted all that run was going to post.
        thread = std::thread([this] {
            session->run();
            ended = true;
        });
    }
    // Polls the flag and does not join, so a session that fails to end shows as a false result at
    // this point and not as a test stuck in join.
    bool endsWithin(std::chrono::milliseconds timeout) { return kr_test::poll_until([this] { return ended.load(); }, {}, timeout); }
    // The stop request comes before the join, or a session still waiting for its server would hold
    // up the join. Tests that have already joined and reset leave a null session and a thread that
    // is not joinable, and both are skipped.
    void TearDown() override
    {
        if (session)
            session->requestStop();
        if (thread.joinable())
            thread.join();
    }
    std::vector<int32_t> postedTypes()
    {
        std::vector<int32_t> types;
        for (const PostedMessage& message : posted)
            types.push_back(message.type);
        return types;
    }
    // Appends whatever the host's pool holds to posted, so earlier messages stay until a test
    // clears them. postedTypes sees only what has been taken this way.
    void takeAll()
    {
        for (PostedMessage& message : takePosted(host.pool()))
            posted.push_back(message);
    }

    // The host is declared before the session that is built on it, so it is destroyed after it.
    RecordingHost host;
    bool keyless = false;  // else the test key is the game server's key
    std::atomic<int64_t> clock{1000};
    std::unique_ptr<SpeedTestSession> session;
    std::thread thread;
    std::atomic<bool> ended{false};
    std::vector<PostedMessage> posted;
};

TEST_F(SpeedTestFixture, TheExchangeRunsToTheVerdictWithOrWithoutTheNetworkTests)
{
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "network test disabled" : "network test enabled");
        ChildProcess tcp = bandwidthServer("tcp", "1");
        ChildProcess udp = bandwidthServer("udp", "1");
        SpeedTestPeer peer({"--tcp-port", std::to_string(tcp.read_port()), "--udp-port",
                            std::to_string(udp.read_port())});
        // Both passes share the fixture: a flag left true by the first pass would make endsWithin
        // succeed at once, and old messages would spoil the comparison of types.
        ended = false;
        posted.clear();
        ASSERT_NO_FATAL_FAILURE(start(peer.port(), disabled));
        ASSERT_TRUE(endsWithin(30s));
        // The join is needed before the next pass assigns a new thread, and the session may be
        // destroyed only once its thread has left run.
        thread.join();
        session.reset();
        ASSERT_TRUE(peer.waitFor("CLOSED"));
        // The three requests are the same in both passes: disabling the network test does not
        // remove the TCP and UDP requests from the exchange.
        EXPECT_EQ(peer.received(),
                  (std::vector<std::string>{"CS_SPEED_TEST", "CS_TCP_TEST_REQUEST", "CS_UDP_TEST_REQUEST"}));
        EXPECT_NE(peer.lines()[0].find(R"("id_connect": "77")"), std::string::npos) << peer.lines()[0];
        EXPECT_NE(peer.lines()[0].find(R"("language": "LANGUAGE_EN")"), std::string::npos) << peer.lines()[0];
        EXPECT_NE(peer.lines()[0].find(R"("ping": 12000)"), std::string::npos) << peer.lines()[0];

        takeAll();
        // Progress goes 69, 70 and then 80, with the speed result between the last two and the
        // verdict at the end. The indexes used below rest on this order.
        EXPECT_EQ(postedTypes(), (std::vector<int32_t>{PLAYERMSG_SET_PROGRESS, PLAYERMSG_SET_PROGRESS,
                                                       PLAYERMSG_SPEED_TEST_RESULT, PLAYERMSG_SET_PROGRESS,
                                                       PLAYERMSG_QUALITY_VERDICT}));
        ASSERT_EQ(posted.size(), 5u);
        EXPECT_EQ(posted[0].code, 69);
        EXPECT_EQ(posted[1].code, 70);
        EXPECT_EQ(posted[3].code, 80);
        // With the tests disabled the result is still posted, but with a speed of exactly 0; a
        // real measurement has to be above it.
        if (disabled)
            EXPECT_EQ(posted[2].value, 0.0f);
        else
            EXPECT_GT(posted[2].value, 0.0f);
    }
}

TEST_F(SpeedTestFixture, KeepAlivesGoEveryTwoClockSecondsAndTheIdleLoopSleeps)
{
    SpeedTestPeer peer({"--script", "idle"});
    ASSERT_NO_FATAL_FAILURE(start(peer.port()));
    ASSERT_TRUE(peer.waitFor("RECEIVED CS_SPEED_TEST"));
    // The clock goes from 1000 to 1001, one second after the start, so no keep-alive is due yet.
    // At 1002 the first one goes out, and at 1004 the second.
    clock += 1;
    const auto cpu_before = cpuTime(thread);
    // This wait is meant to time out: it proves that nothing is sent early and provides the half
    // second over which the thread's CPU time is measured.
    EXPECT_FALSE(peer.waitFor("RECEIVED M_KEEP_ALIVE", 500ms));
    // A loop that polled the socket flat out would use the whole half second.
    EXPECT_LT((cpuTime(thread) - cpu_before).count(), 150);
    clock += 1;
    EXPECT_TRUE(peer.waitFor("RECEIVED M_KEEP_ALIVE"));
    clock += 2;
    EXPECT_TRUE(peer.waitFor("RECEIVED M_KEEP_ALIVE"));

    session->requestStop();
    EXPECT_TRUE(endsWithin(2s));
    thread.join();
    session.reset();
    EXPECT_TRUE(peer.waitFor("CLOSED"));
    takeAll();
    // Neither keep-alives nor a requested stop leave anything for the player to handle.
    EXPECT_TRUE(posted.empty());
}

// A server that stops in the middle of a frame leaves the thread in a blocking receive: the
// stop still ends it at once, and a stop is no failure to show.
TEST_F(SpeedTestFixture, AStopEndsAReceiveStalledInsideAFrame)
{
    SpeedTestPeer peer({"--script", "stall"});
    ASSERT_NO_FATAL_FAILURE(start(peer.port()));
    ASSERT_TRUE(peer.waitFor("RECEIVED CS_SPEED_TEST"));
    // The session must still be running after 300 ms, which shows that the stop below is what ends
    // it and not the stalled server.
    EXPECT_FALSE(endsWithin(300ms));

    session->requestStop();
    EXPECT_TRUE(endsWithin(2s));
    takeAll();
    EXPECT_TRUE(posted.empty());
}

TEST_F(SpeedTestFixture, AnUnknownTypeIsAnsweredUnsupportedAndAKeepAliveIsIgnored)
{
    SpeedTestPeer peer({"--script", "unknown"});
    ASSERT_NO_FATAL_FAILURE(start(peer.port()));
    ASSERT_TRUE(peer.waitFor("RECEIVED M_UNSUPPORTED"));
    // The answer carries the number of the type that was refused, 1027.
    EXPECT_NE(peer.lines().back().find(R"("messag_type": 1027)"), std::string::npos) << peer.lines().back();
    // Nothing more may arrive within 300 ms, so the keep-alive gets no answer of its own.
    EXPECT_FALSE(peer.waitFor("RECEIVED", 300ms));
    EXPECT_EQ(peer.received(), (std::vector<std::string>{"CS_SPEED_TEST", "M_UNSUPPORTED"}));
}

TEST_F(SpeedTestFixture, AServerErrorEndsTheSessionWithANonCriticalError)
{
    SpeedTestPeer peer({"--script", "error"});
    ASSERT_NO_FATAL_FAILURE(start(peer.port()));
    ASSERT_TRUE(endsWithin(10s));
    takeAll();
    // A fatal check, because posted[0] is read right after it and must exist.
    ASSERT_EQ(postedTypes(), (std::vector<int32_t>{PLAYERMSG_ERROR}));
    EXPECT_FALSE(posted[0].critical);
    EXPECT_EQ(posted[0].title, "Try later");
}

TEST_F(SpeedTestFixture, WithoutTheGameServersKeyTheLinkIsNotOpenedAndTheErrorSaysWhy)
{
    // The peer's limit is cut from the usual 30 seconds to 2, so that its time-limit line arrives
    // within the 5 s wait at the end. That line shows that no client completed an exchange with
    // it.
    SpeedTestPeer peer({"--script", "idle", "--limit", "2"});
    // Must be set before start, which copies the modulus into the session's options.
    keyless = true;
    ASSERT_NO_FATAL_FAILURE(start(peer.port()));
    ASSERT_TRUE(endsWithin(5s));
    takeAll();
    ASSERT_EQ(postedTypes(), (std::vector<int32_t>{PLAYERMSG_ERROR}));
    EXPECT_EQ(posted[0].text, "The game server's public key is not configured");
    EXPECT_EQ(posted[0].code, PlayerErrorInternal);
    EXPECT_FALSE(posted[0].critical);
    EXPECT_TRUE(peer.waitFor("FAILED time limit", 5s));
}

TEST_F(SpeedTestFixture, LeavingDuringABandwidthTestAbortsItAndSendsNothingMore)
{
    // Both the server's duration and the peer's test time are 20, far beyond the 3 s allowed
    // below, so the session cannot pass by simply finishing the test.
    ChildProcess tcp = bandwidthServer("tcp", "20");
    SpeedTestPeer peer({"--tcp-port", std::to_string(tcp.read_port()), "--test-time", "20"});
    ASSERT_NO_FATAL_FAILURE(start(peer.port()));
    ASSERT_TRUE(peer.waitFor("RECEIVED CS_TCP_TEST_REQUEST"));
    ASSERT_TRUE(tcp.read_line(10s));  // the test's greeting: the bandwidth test runs

    session->requestStop();
    EXPECT_TRUE(endsWithin(3s));
    thread.join();
    session.reset();
    EXPECT_TRUE(peer.waitFor("CLOSED"));
    // The UDP request that would follow a completed TCP test is absent.
    EXPECT_EQ(peer.received(), (std::vector<std::string>{"CS_SPEED_TEST", "CS_TCP_TEST_REQUEST"}));
    takeAll();
    // Both progress messages precede the TCP test; the speed result is missing because the aborted
    // test must not report one.
    EXPECT_EQ(postedTypes(), (std::vector<int32_t>{PLAYERMSG_SET_PROGRESS, PLAYERMSG_SET_PROGRESS}));
}

}  // namespace
