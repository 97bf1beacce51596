// The zone-server pings: what each list makes the echo tests do, what goes back to the manager,
// and that destroying the owner aborts the tests in progress and sends nothing on its closing
// link. The echo tests are scripted here, and measured for real against the Python echo servers
// (tests/peers/krns_peer.py) once per version.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "borrowed_zone_parts.h"
#include "child_process.h"
#include "network.client-manager.pb.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "player/dispatchers/zone_pings.h"
#include "poll_until.h"
#include "protocol/message_writer.h"

namespace {

namespace protocol = jx::network::protocol;
using ServerPingV2 = protocol::cm::ZoneServerPingsV2_ServerPingV2;

// Serializes a body the way the code under test does, through append_message_body. The string can
// hold zero bytes, so its size is what counts. A failure is only recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value.
std::string body_bytes(const google::protobuf::MessageLite& body)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(append_message_body(body, bytes));
    return std::string(bytes.begin(), bytes.end());
}

// Builds an incoming message as Start takes it: four bytes of type, lowest byte first, then the
// body. A type of 0x0102 would give 02 01 00 00. An empty list leaves just these four bytes.
ProtobufMessage framed(uint32_t type, const google::protobuf::MessageLite& body)
{
    const std::string bytes = body_bytes(body);
    ProtobufMessage message;
    message.Resize(static_cast<uint32_t>(4 + bytes.size()));
    uint8_t* data = message.GetData();
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<uint8_t>(type >> (8 * i));
    std::memcpy(data + 4, bytes.data(), bytes.size());
    // The bytes went in directly through GetData, so the message has to be advanced over its whole
    // size separately.
    message.Advance(message.GetSize());
    return message;
}

// Records every answer the pings send.
class RecordingLink : public ZonePingsLink {
public:
    // SendAnswer sees only the MessageLite base, so an answer is kept as its type number and
    // serialized bytes. The test later parses them as the message class it expects.
    struct Answer {
        int type;
        std::string bytes;
    };
    // Runs on the pings' thread while the test thread polls answers(), hence the lock on both
    // sides.
    void SendAnswer(int type, const google::protobuf::MessageLite& answer) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back({type, body_bytes(answer)});
    }
    // Hands out a copy, so a caller can walk the answers without holding the lock. Each call is a
    // new snapshot and may hold more answers than the one before.
    std::vector<Answer> answers() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
};

// Echo tests whose outcomes the test scripts; it records what it was asked to measure.
class ScriptedEchoTests : public ZoneEchoTests {
public:
    // The host is copied into a string, so the record does not depend on how long the caller's
    // pointer stays valid.
    struct V2Call {
        std::string host;
        uint16_t port;
        krnet_v2_echo_settings settings;
    };
    // By default the V1 test succeeds and leaves the records untouched, so no server becomes
    // tested.
    std::function<int(krnet_echo_server*, int)> v1 = [](krnet_echo_server*, int) { return 0; };
    // Has no default: calling an empty std::function throws, so a test that sends a V2 list with a
    // server to measure must set this before Start.
    std::function<int(const std::string& host, krnet_v2_echo_result&, const krnet_abort_flag*)> v2;
    std::vector<krnet_echo_server> v1_records;  // as handed in
    // Neither record has a lock. They are written on the pings' thread, and a test may read them
    // only after it has seen the answer or destroyed the pings.
    std::vector<V2Call> v2_calls;

    int RunV1(krnet_echo_server* servers, int count, const krnet_abort_flag*) override
    {
        // Copied before the script runs, because the script writes its results into the same
        // array.
        v1_records.assign(servers, servers + count);
        return v1(servers, count);
    }
    int RunV2(const char* host, uint16_t port, const krnet_v2_echo_settings& settings, krnet_v2_echo_result& result,
              const krnet_abort_flag* abort) override
    {
        // Noted before the script is entered, so a call that blocks or is aborted counts too.
        v2_calls.push_back({host, port, settings});
        return v2(host, result, abort);
    }
};

// The order of the members matters. Members are destroyed in reverse, so pings goes first, while
// the link and the tests it borrows still exist.
struct Fixture {
    RecordingLink link;
    ScriptedEchoTests tests;
    std::unique_ptr<AbstractZonePings> pings =
        make_zone_pings(std::make_unique<BorrowedLink>(link), std::make_unique<BorrowedTests>(tests));
};

// Without a port the field stays unset, which differs from a port of 0 and lets a test reach the
// default port.
void add_server(protocol::mc::ZoneServerList& list, const std::string& host, int64_t id, std::optional<uint32_t> port)
{
    protocol::mc::ZoneServer* server = list.add_servers();
    server->set_host(host);
    server->set_server_id(id);
    if (port)
        server->set_port(*port);
}

// Waits for the first answer, then requires that it is the only one and has the given type.
// Otherwise it records a failure and returns an empty Answer, so the caller's size checks fail as
// well instead of reading an entry that is not there.
template <class Answer>
Answer single_answer(const RecordingLink& link, int type)
{
    EXPECT_TRUE(kr_test::poll_until([&] { return !link.answers().empty(); }));
    Answer answer;
    // One snapshot serves both the count and the content, so the two cannot disagree.
    const auto answers = link.answers();
    if (answers.size() == 1 && answers[0].type == type)
        answer.ParsePartialFromString(answers[0].bytes);
    else
        ADD_FAILURE() << answers.size() << " answers";
    return answer;
}

TEST(ZonePingsV1, TestedServersAreReportedWithTheirAverageOrTheNoAnswerPing)
{
    Fixture f;
    f.tests.v1 = [](krnet_echo_server* records, int count) {
        // The entry without a host is handed in too, which keeps record i matched to server i of
        // the list.
        EXPECT_EQ(count, 4);
        records[0].tested = 1;  // answered: 1.5 ms on average
        records[0].sent = records[0].received = 10;
        records[0].average = 1500;
        records[1].tested = 1;  // silent
        records[1].sent = records[1].lost = 10;
        records[1].average = KRNET_ECHO_NO_AVERAGE;
        return 0;  // records 2 and 3 were not tested
    };
    protocol::mc::ZoneServerList list;
    add_server(list, "alpha.example", 1, 7001u);
    add_server(list, "beta.example", 2, std::nullopt);
    add_server(list, "gamma.example", 3, 7003u);
    add_server(list, "", 4, 7004u);
    f.pings->Start(AbstractZonePings::ListVersion::V1, framed(protocol::MC_ZONE_SERVER_LIST, list));

    const auto answer = single_answer<protocol::cm::ZoneServerPings>(f.link, protocol::CM_ZONE_SERVER_PINGS);
    ASSERT_EQ(answer.server_pings_size(), 2);
    // The V1 average goes out unscaled: 1500 here means 1.5 ms, so this ping is in microseconds,
    // unlike the V2 figures, which are in milliseconds.
    EXPECT_EQ(answer.server_pings(0).ping(), 1500);
    EXPECT_EQ(answer.server_pings(0).server_id(), 1);
    // A tested server that never answered is still reported, with the largest 32-bit signed value
    // as its ping. Servers that were not tested are left out altogether.
    EXPECT_EQ(answer.server_pings(1).ping(), 2147483647);
    EXPECT_EQ(answer.server_pings(1).server_id(), 2);
    EXPECT_FALSE(answer.server_pings(0).has_ip_address());

    const auto& records = f.tests.v1_records;  // written before the answer was sent
    ASSERT_EQ(records.size(), 4u);
    EXPECT_STREQ(records[0].host, "alpha.example");
    EXPECT_EQ(records[0].port, 7001);
    EXPECT_EQ(records[1].port, 10001);  // no port given
    EXPECT_EQ(records[2].server_id, 3);
    EXPECT_STREQ(records[3].host, "");  // an entry without host stays empty
    // The list gave port 7004, but without a host the port is not filled in either.
    EXPECT_EQ(records[3].port, 0);
}

// Two ways to have nothing to report: an empty list with code 0, and one server with a test that
// returns -1. Both must yield an answer with zero pings rather than silence.
TEST(ZonePingsV1, AnEmptyListAndATestThatCannotStartAreStillAnswered)
{
    for (const int code : {0, -1}) {
        SCOPED_TRACE(code);
        Fixture f;
        f.tests.v1 = [code](krnet_echo_server*, int) { return code; };
        protocol::mc::ZoneServerList list;
        if (code != 0)
            add_server(list, "alpha.example", 1, 7001u);
        f.pings->Start(AbstractZonePings::ListVersion::V1, framed(protocol::MC_ZONE_SERVER_LIST, list));
        const auto answer = single_answer<protocol::cm::ZoneServerPings>(f.link, protocol::CM_ZONE_SERVER_PINGS);
        EXPECT_EQ(answer.server_pings_size(), 0);
    }
}

// Each timeout has a value of its own, so a mix-up between two of them shows in the settings
// checks. The packet count is 70000 - 65536 = 4464 once cut.
protocol::mc::ZoneServerListV2 v2_list()
{
    protocol::mc::ZoneServerListV2 list;
    list.set_client_connection_timeout_ms(1500);
    list.set_count_packets_in_test(70000);  // cut to its low 16 bits: 4464
    list.set_wait_hello_from_server_timeout_ms(2000);
    list.set_sleep_timeout_after_failed_ping_ms(10);
    list.set_wait_ping_from_client_timeout_ms(300);
    list.set_wait_ping_from_server_timeout_ms(250);
    list.set_wait_bye_from_client_timeout_ms(3000);
    list.set_wait_bye_from_server_timeout_ms(3500);
    return list;
}

// The same helper for the V2 list, which is another message class but holds the same ZoneServer
// entries.
void add_server(protocol::mc::ZoneServerListV2& list, const std::string& host, int64_t id,
                std::optional<uint32_t> port)
{
    protocol::mc::ZoneServer* server = list.add_servers();
    server->set_host(host);
    server->set_server_id(id);
    if (port)
        server->set_port(*port);
}

// Unlike V1, each listed server gets an entry here. The script covers a complete test, one that
// failed only at the goodbye and one that never connected; the fourth server is refused before any
// test.
TEST(ZonePingsV2, EveryServerIsReportedWithOrWithoutAResult)
{
    Fixture f;
    f.tests.v2 = [](const std::string& host, krnet_v2_echo_result& result, const krnet_abort_flag*) {
        if (host == "ok.example") {
            result = krnet_v2_echo_result{1, 1, 5, 5, 4, 1234.9, 2000.7, 9000.2, 5000.5, 1500.9, 4000.1};
            return KRNET_V2_OK;
        }
        if (host == "bye-lost.example") {
            result = krnet_v2_echo_result{0, 0, 5, 0, 3, 0, 100, 300, 200, 81.6, 200};
            // A failure at the goodbye comes after the pings were measured, so the figures still
            // count as a result.
            return KRNET_V2_SEND_BYE;
        }
        return KRNET_V2_CONNECT;
    };
    protocol::mc::ZoneServerListV2 list = v2_list();
    add_server(list, "ok.example", 10, 9000u);
    add_server(list, "bye-lost.example", 11, std::nullopt);
    add_server(list, "down.example", 12, 9002u);
    // Ports end at 65535. Cutting 70000 to 16 bits would measure port 4464, a different address,
    // so the server is reported without a result instead.
    add_server(list, "odd-port.example", 13, 70000u);  // no port can be that: not measured
    f.pings->Start(AbstractZonePings::ListVersion::V2, framed(protocol::MC_ZONE_SERVER_LIST_V2, list));

    const auto answer = single_answer<protocol::cm::ZoneServerPingsV2>(f.link, protocol::CM_ZONE_SERVER_PINGS_V2);
    ASSERT_EQ(answer.server_pings_size(), 4);
    const ServerPingV2& ok = answer.server_pings(0);
    EXPECT_TRUE(ok.have_result());
    EXPECT_TRUE(ok.received_bye_from_server_flag());
    EXPECT_TRUE(ok.received_first_ping_packet());
    EXPECT_EQ(ok.count_send_ping_packets(), 5u);
    EXPECT_EQ(ok.count_come_to_server_ping_packets(), 5u);
    EXPECT_EQ(ok.count_come_back_ping_packets(), 4u);
    // The fraction is dropped, nothing is rescaled.
    EXPECT_EQ(ok.ping_first_ms(), 1234u);
    EXPECT_EQ(ok.ping_min_ms(), 2000u);
    EXPECT_EQ(ok.ping_max_ms(), 9000u);
    EXPECT_EQ(ok.ping_avg_ms(), 5000u);
    EXPECT_EQ(ok.ping_jitter_ms(), 1500u);
    EXPECT_EQ(ok.ping_median_ms(), 4000u);
    EXPECT_EQ(ok.server_id(), 10);

    const ServerPingV2& bye_lost = answer.server_pings(1);
    EXPECT_TRUE(bye_lost.have_result());
    EXPECT_FALSE(bye_lost.received_bye_from_server_flag());
    EXPECT_EQ(bye_lost.count_come_back_ping_packets(), 3u);

    for (int i : {2, 3}) {
        const ServerPingV2& none = answer.server_pings(i);
        EXPECT_FALSE(none.have_result());
        EXPECT_FALSE(none.has_count_send_ping_packets());  // only the id and the flag
        // Entries keep the order of the list: index 2 is server 12 and index 3 is server 13.
        EXPECT_EQ(none.server_id(), 10 + i);
    }

    const auto& calls = f.tests.v2_calls;  // written before the answer was sent
    // Three calls for four servers: the one with the impossible port never reached the echo tests.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].port, 9000);
    EXPECT_EQ(calls[1].port, 10001);  // no port given
    EXPECT_EQ(calls[0].settings.ping_count, 4464);
    // 1500 ms is split into 1 whole second and 500000 microseconds.
    EXPECT_EQ(calls[0].settings.connect_timeout.sec, 1u);
    EXPECT_EQ(calls[0].settings.connect_timeout.usec, 500000);
    EXPECT_EQ(kr_time_to_usec(calls[0].settings.server_ping_wait), 250000);
    EXPECT_EQ(kr_time_to_usec(calls[0].settings.server_bye_wait), 3500000);
}

// Converting a double outside the range of uint32_t is undefined in C++, so the figures have to be
// limited first: too large becomes UINT32_MAX, negative becomes 0.
TEST(ZonePingsV2, FiguresBeyondTheAnswersFieldsAreReportedAsTheLargestTheyHold)
{
    // An echo server that sends back send times of its own makes round trips of any size.
    Fixture f;
    f.tests.v2 = [](const std::string&, krnet_v2_echo_result& result, const krnet_abort_flag*) {
        // The values sit around the limit: 4294967296.0 is the first that no longer fits, while
        // 4294967295.9 still does once its fraction is dropped. 0.5 becomes 0 by the same cut.
        result = krnet_v2_echo_result{1, 1, 5, 5, 4, 2.53e15, 4294967296.0, 1e300, -2.1e15, 4294967295.9, 0.5};
        return KRNET_V2_OK;
    };
    protocol::mc::ZoneServerListV2 list = v2_list();
    add_server(list, "liar.example", 7, 9000u);
    f.pings->Start(AbstractZonePings::ListVersion::V2, framed(protocol::MC_ZONE_SERVER_LIST_V2, list));

    const auto answer = single_answer<protocol::cm::ZoneServerPingsV2>(f.link, protocol::CM_ZONE_SERVER_PINGS_V2);
    ASSERT_EQ(answer.server_pings_size(), 1);
    const ServerPingV2& liar = answer.server_pings(0);
    EXPECT_EQ(liar.ping_first_ms(), UINT32_MAX);
    EXPECT_EQ(liar.ping_min_ms(), UINT32_MAX);
    EXPECT_EQ(liar.ping_max_ms(), UINT32_MAX);
    EXPECT_EQ(liar.ping_avg_ms(), 0u);
    EXPECT_EQ(liar.ping_jitter_ms(), 4294967295u);
    EXPECT_EQ(liar.ping_median_ms(), 0u);
}

TEST(ZonePingsV2, DestroyingTheOwnerAbortsTheTestsAndSendsNothingOnTheClosingLink)
{
    Fixture f;
    // Set on the pings' thread and polled by the test thread, hence atomic.
    std::atomic<bool> testing{false};
    f.tests.v2 = [&testing](const std::string&, krnet_v2_echo_result&, const krnet_abort_flag* abort) {
        testing.store(true);
        // Stands for a test in progress: it ends once the abort flag is set.
        kr_test::poll_until([abort] { return abort->load() != 0; });
        return KRNET_V2_CONNECT;
    };
    protocol::mc::ZoneServerListV2 list = v2_list();
    add_server(list, "first.example", 1, 9000u);
    add_server(list, "second.example", 2, 9000u);
    f.pings->Start(AbstractZonePings::ListVersion::V2, framed(protocol::MC_ZONE_SERVER_LIST_V2, list));
    // Without this wait the owner could be destroyed before a test had begun, and the abort of a
    // running one would go unchecked.
    ASSERT_TRUE(kr_test::poll_until([&] { return testing.load(); }));
    f.pings.reset();  // returns once the thread has ended

    // Both servers were given up at once, and the link that goes with the owner got nothing.
    EXPECT_EQ(f.tests.v2_calls.size(), 2u);
    EXPECT_TRUE(f.link.answers().empty());
}

// Runs the real echo tests against two child processes on the loopback address, one for each
// protocol version.
TEST(ZonePings, BothVersionsMeasureThePythonEchoServers)
{
    RecordingLink answers;
    std::unique_ptr<AbstractZonePings> pings =
        make_zone_pings(std::make_unique<BorrowedLink>(answers), make_krnet_echo_tests());

    ChildProcess echo1({kPeerPython, peers_dir() + "/krns_peer.py", "echo1", "--timeout", "5"});
    ChildProcess echo2({kPeerPython, peers_dir() + "/krns_peer.py", "echo2", "--timeout", "5"});
    // The lists can only be built once both servers have reported their ports, and a port of 0 or
    // less means that a server did not come up.
    const int port1 = echo1.read_port();
    const int port2 = echo2.read_port();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);

    protocol::mc::ZoneServerList list1;
    add_server(list1, "127.0.0.1", 21, static_cast<uint32_t>(port1));
    pings->Start(AbstractZonePings::ListVersion::V1, framed(protocol::MC_ZONE_SERVER_LIST, list1));
    protocol::mc::ZoneServerListV2 list2 = v2_list();
    // Replaces the 70000 of v2_list, so the run stays short and the packet counts can be checked
    // exactly.
    list2.set_count_packets_in_test(5);
    add_server(list2, "127.0.0.1", 22, static_cast<uint32_t>(port2));
    // Started without waiting for the V1 answer, so the loop below tells the answers apart by type
    // and not by position.
    pings->Start(AbstractZonePings::ListVersion::V2, framed(protocol::MC_ZONE_SERVER_LIST_V2, list2));

    ASSERT_TRUE(kr_test::poll_until([&] { return answers.answers().size() == 2; }, {}, std::chrono::seconds(20)));
    pings.reset();
    for (const RecordingLink::Answer& answer : answers.answers()) {
        if (answer.type == protocol::CM_ZONE_SERVER_PINGS) {
            protocol::cm::ZoneServerPings v1;
            v1.ParsePartialFromString(answer.bytes);
            ASSERT_EQ(v1.server_pings_size(), 1);
            EXPECT_EQ(v1.server_pings(0).server_id(), 21);
            EXPECT_GE(v1.server_pings(0).ping(), 0);
            // In microseconds, so the bound is one second.
            EXPECT_LT(v1.server_pings(0).ping(), 1000000);
        } else {
            ASSERT_EQ(answer.type, protocol::CM_ZONE_SERVER_PINGS_V2);
            protocol::cm::ZoneServerPingsV2 v2;
            v2.ParsePartialFromString(answer.bytes);
            ASSERT_EQ(v2.server_pings_size(), 1);
            EXPECT_TRUE(v2.server_pings(0).have_result());
            EXPECT_TRUE(v2.server_pings(0).received_bye_from_server_flag());
            EXPECT_EQ(v2.server_pings(0).count_send_ping_packets(), 5u);
            EXPECT_EQ(v2.server_pings(0).count_come_back_ping_packets(), 5u);
        }
    }
}

}  // namespace
