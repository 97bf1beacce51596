/*
 * Measures the servers of a received zone list on a worker thread and hands a single answer to the
 * link. Start copies the list into the thread; the version 1 path tests a whole array of records
 * in one call, the version 2 path tests one server after another. Both end in Answer, which drops
 * the message once the abort flag is set. That flag is shared by all ping threads, and the
 * destructor must set it before joining them, while the link and the tests still exist.
 */
#include "player/dispatchers/zone_pings.h"

#include <cinttypes>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "logger/logger.h"
#include "network.client-manager.pb.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "player/dispatchers/dispatcher_log_callback.h"
#include "player/worker_threads.h"

namespace protocol = jx::network::protocol;

namespace {

// The echo port of a zone server whose entry names none.
constexpr uint16_t kDefaultZonePort = 10001;
// The ping reported for a version 1 server that answered nothing.
constexpr int32_t kNoAnswerPing = INT32_MAX;

// The port of an entry; false for a number no UDP or TCP port can have.
bool zone_port(const protocol::mc::ZoneServer& server, uint16_t& port)
{
    // A missing port takes the default, but a port given as 0 is refused rather than replaced. On
    // refusal the caller's variable is left untouched.
    if (!server.has_port()) {
        port = kDefaultZonePort;
        return true;
    }
    if (server.port() == 0 || server.port() > UINT16_MAX)
        return false;
    port = static_cast<uint16_t>(server.port());
    return true;
}

// The list in the copy; an incomplete one still names the servers it holds.
template <class List>
List parsed(const ProtobufMessage& copy, const char* name)
{
    List list;
    if (!copy.Parse(list))
        KR_LOG(KR_LOG_WARNING, "M: %s incomplete; measuring the servers it names", name);
    return list;
}

// The whole units of a figure, within what the answer's fields hold: an echo server chooses the
// send times it echoes, so a round trip may come out as any 64-bit number of microseconds.
uint32_t whole_units(double value)
{
    constexpr double kBeyondFields = 4294967296.0;  // 2^32
    // Written as a negation so that NaN, which compares false with everything, also ends as 0.
    if (!(value > 0))
        return 0u;
    // The bound is checked first because converting a double that doesn't fit the integer type is
    // undefined. 12.9 gives 12, and 4294967296.0 gives UINT32_MAX.
    return value < kBeyondFields ? static_cast<uint32_t>(value) : UINT32_MAX;
}

krnet_v2_echo_settings settings_from(const protocol::mc::ZoneServerListV2& list)
{
    // Starts zeroed, so a library setting not assigned below is 0.
    krnet_v2_echo_settings settings{};
    settings.connect_timeout = kr_time_from_msec(list.client_connection_timeout_ms());
    // A count of 65537 becomes 1.
    settings.ping_count = static_cast<uint16_t>(list.count_packets_in_test());  // the low 16 bits
    settings.hello_wait = kr_time_from_msec(list.wait_hello_from_server_timeout_ms());
    settings.sleep_after_failed_ping = kr_time_from_msec(list.sleep_timeout_after_failed_ping_ms());
    settings.client_ping_wait = kr_time_from_msec(list.wait_ping_from_client_timeout_ms());
    settings.server_ping_wait = kr_time_from_msec(list.wait_ping_from_server_timeout_ms());
    settings.client_bye_wait = kr_time_from_msec(list.wait_bye_from_client_timeout_ms());
    settings.server_bye_wait = kr_time_from_msec(list.wait_bye_from_server_timeout_ms());
    return settings;
}

// Passes the calls straight to the library and returns its codes unchanged. It holds no state of
// its own, which matters because several ping threads may share it.
class KrnetEchoTests : public ZoneEchoTests {
public:
    int RunV1(krnet_echo_server* servers, int count, const krnet_abort_flag* abort) override
    {
        return krnet_run_test_echo_client(servers, count, abort);
    }
    int RunV2(const char* host, uint16_t port, const krnet_v2_echo_settings& settings, krnet_v2_echo_result& result,
              const krnet_abort_flag* abort) override
    {
        return krnet_v2_run_test_echo_client(host, port, &settings, &result, abort);
    }
};

class ZonePings : public AbstractZonePings {
public:
    ZonePings(std::unique_ptr<ZonePingsLink> link, std::unique_ptr<ZoneEchoTests> tests)
        : link_(std::move(link)), tests_(std::move(tests))
    {
    }

    ~ZonePings() override
    {
        // The flag comes before the join; otherwise the join would wait for running tests to
        // finish in full.
        abort_.store(1);
        join_worker_threads(threads_);
    }

    // The copy is made on the calling thread, before the new one starts, so the caller may drop
    // its message on return. Capturing this is sound because the destructor joins the threads
    // before the members go.
    void Start(ListVersion version, const ProtobufMessage& list) override
    {
        try {
            threads_.emplace_back([this, version, copy = list] {
                if (version == ListVersion::V1)
                    PingV1(copy);
                else
                    PingV2(copy);
            });
        } catch (const std::system_error& error) {
            // No thread means no answer for this list; the manager link and earlier runs are
            // unaffected.
            KR_LOG(KR_LOG_ERROR, "M: the zone-ping thread could not start: %s", error.what());
        }
    }

private:
    // On a ping thread. The abort flag is set only when the owner goes, and the owner goes with
    // the manager link: an answer then would be sent on a link that is being torn down, so it
    // is dropped instead.
    void Answer(int type, const google::protobuf::MessageLite& answer)
    {
        // Looked at once, after the measuring, so results gathered before the flag was set are
        // dropped too.
        if (abort_.load() != 0) {
            KR_LOG(KR_LOG_INFO, "M: zone pings ended by the link's closing; %s not sent",
                   type == protocol::CM_ZONE_SERVER_PINGS ? "CM_ZONE_SERVER_PINGS" : "CM_ZONE_SERVER_PINGS_V2");
            return;
        }
        link_->SendAnswer(type, answer);
    }

    // On a ping thread.
    void PingV1(const ProtobufMessage& copy)
    {
        KR_LOG(KR_LOG_INFO, "M: MC_ZONE_SERVER_LIST");
        protocol::cm::ZoneServerPings answer;
        {
            // Lives until the end of the inner block, so it is gone before Answer sends.
            KrnetLogRouting routing(KR_LOG_HI_DEBUG);
            const auto list = parsed<protocol::mc::ZoneServerList>(copy, "MC_ZONE_SERVER_LIST");
            // One zeroed record per server, in list order. A server that FillRecord skips keeps
            // its zeroed record, so the indexes still match.
            std::vector<krnet_echo_server> records(static_cast<size_t>(list.servers_size()), krnet_echo_server{});
            for (size_t i = 0; i < records.size(); ++i)
                FillRecord(list.servers(static_cast<int>(i)), records[i]);
            // A failure is only logged: records already marked as tested are still reported, and
            // an answer goes out even if it is empty.
            if (tests_->RunV1(records.data(), static_cast<int>(records.size()), &abort_) != 0)
                KR_LOG(KR_LOG_ERROR, "krnet_run_test_echo_client failed");
            if (krnet_test_echo_print_result(records.data(), static_cast<int>(records.size()), nullptr) != 0)
                KR_LOG(KR_LOG_WARNING, "krnet_test_echo_print_result failed");
            for (const krnet_echo_server& record : records) {
                // Untested servers are left out of the version 1 answer, unlike version 2, which
                // has an entry for each server.
                if (record.tested)
                    AddPing(record, answer);
            }
        }
        Answer(protocol::CM_ZONE_SERVER_PINGS, answer);
    }

    static void FillRecord(const protocol::mc::ZoneServer& server, krnet_echo_server& record)
    {
        uint16_t port = 0;
        if (server.host().empty())
            return;
        if (!zone_port(server, port)) {
            KR_LOG(KR_LOG_WARNING, "Ping [%s] skipped: port %u is out of range", server.host().c_str(), server.port());
            return;
        }
        // A host name too long for the record is cut to leave room for the terminating zero, which
        // memcpy doesn't add.
        const size_t length = std::min(server.host().size(), sizeof record.host - 1);
        std::memcpy(record.host, server.host().data(), length);
        record.host[length] = '\0';
        record.port = port;
        // The id travels with the record so that AddPing can tell the manager which server a ping
        // belongs to.
        record.server_id = server.server_id();
        KR_LOG(KR_LOG_DEBUG, "Ping [%s:%d] with id:%" PRId64 "...", record.host, record.port, record.server_id);
    }

    static void AddPing(const krnet_echo_server& record, protocol::cm::ZoneServerPings& answer)
    {
        // The average is in microseconds. Seen as signed, values from 2^31 up turn negative and
        // mark a server without an answer: 4294967295 becomes -1 and is reported as INT32_MAX,
        // while 25000 is reported as it is.
        const auto signed_average = static_cast<int32_t>(record.average);
        const int32_t ping = signed_average < 0 ? kNoAnswerPing : signed_average;
        protocol::cm::ZoneServerPings_ServerPing* entry = answer.add_server_pings();
        entry->set_ping(ping);
        entry->set_server_id(record.server_id);
        // The test for 0 sent avoids a division by zero. 1 lost of 4 sent gives 25.0; the 100.0
        // keeps the arithmetic in floating point.
        const double loss = record.lost == 0 || record.sent == 0 ? 0.0 : record.lost * 100.0 / record.sent;
        KR_LOG(KR_LOG_DEBUG, "Ping [%s:%d] with id:%" PRId64 "...ping: %d (%u usec), lost: %0.03f%%, received: %d/%d lost: %d",
               record.host, record.port, record.server_id, ping, record.average, loss, record.received, record.sent,
               record.lost);
    }

    // On a ping thread.
    void PingV2(const ProtobufMessage& copy)
    {
        KR_LOG(KR_LOG_INFO, "M: MC_ZONE_SERVER_LIST_V2");
        protocol::cm::ZoneServerPingsV2 answer;
        {
            KrnetLogRouting routing(KR_LOG_DEBUG);
            const auto list = parsed<protocol::mc::ZoneServerListV2>(copy, "MC_ZONE_SERVER_LIST_V2");
            const krnet_v2_echo_settings settings = settings_from(list);
            // The entry is added before its test runs, so servers without a result also appear, in
            // list order.
            for (const protocol::mc::ZoneServer& server : list.servers())
                PingServerV2(server, settings, *answer.add_server_pings());
        }
        Answer(protocol::CM_ZONE_SERVER_PINGS_V2, answer);
    }

    void PingServerV2(const protocol::mc::ZoneServer& server, const krnet_v2_echo_settings& settings,
                      protocol::cm::ZoneServerPingsV2_ServerPingV2& entry)
    {
        const std::string& host = server.host();
        const int64_t id = server.server_id();
        uint16_t port = 0;
        // For a refused port the variable stays 0, and that is what the log lines show.
        const bool valid_port = zone_port(server, port);
        KR_LOG(KR_LOG_DEBUG, "Ping v2 [%s:%d] with id:%" PRId64 "...", host.c_str(), port, id);
        entry.set_server_id(id);
        krnet_v2_echo_result result{};
        // With a bad port no test runs; -1 stands in as a code that isn't among those accepted
        // below.
        const int code = valid_port ? tests_->RunV2(host.c_str(), port, settings, result, &abort_) : -1;
        // 11 and 12: the goodbye failed, but the client's own statistics are there.
        const bool have_result = code == KRNET_V2_OK || code == KRNET_V2_SEND_BYE || code == KRNET_V2_RECEIVE_BYE;
        entry.set_have_result(have_result);
        if (!have_result) {
            // Only the id and the flag go out, as the manager expects of a server without a result.
            KR_LOG(KR_LOG_DEBUG, "Ping v2 [%s:%d] with id:%" PRId64 ": no result", host.c_str(), port, id);
            return;
        }
        entry.set_received_bye_from_server_flag(result.server_statistics != 0);
        entry.set_received_first_ping_packet(result.first_echo_received != 0);
        // The three counts show where packets were lost: 10 sent, 9 at the server and 8 back mean
        // one lost on the way out and one on the way back.
        entry.set_count_send_ping_packets(result.pings_sent);
        entry.set_count_come_to_server_ping_packets(result.pings_received_by_server);
        entry.set_count_come_back_ping_packets(result.echoes_received_by_client);
        // The fraction is dropped; the values are not rescaled.
        entry.set_ping_first_ms(whole_units(result.ping_first));
        entry.set_ping_min_ms(whole_units(result.ping_min));
        entry.set_ping_max_ms(whole_units(result.ping_max));
        entry.set_ping_avg_ms(whole_units(result.ping_average));
        entry.set_ping_jitter_ms(whole_units(result.ping_jitter));
        entry.set_ping_median_ms(whole_units(result.ping_median));
        KR_LOG(KR_LOG_DEBUG, "Ping v2 [%s:%d] with id:%" PRId64 ": have result", host.c_str(), port, id);
        krnet_v2_print_test_echo_client_result(&result);
    }

    // Used by the ping threads without a lock; neither pointer changes after construction.
    std::unique_ptr<ZonePingsLink> link_;
    std::unique_ptr<ZoneEchoTests> tests_;
    // Set once, by the destructor, and never cleared. Each running test gets its address, so it
    // must outlive the threads.
    krnet_abort_flag abort_{0};
    // Finished threads stay here until the destructor joins them.
    std::vector<std::thread> threads_;  // player thread only
};

}  // namespace

std::unique_ptr<ZoneEchoTests> make_krnet_echo_tests() { return std::make_unique<KrnetEchoTests>(); }

// Takes over both objects; they live until the ping threads have been joined.
std::unique_ptr<AbstractZonePings> make_zone_pings(std::unique_ptr<ZonePingsLink> link,
                                                   std::unique_ptr<ZoneEchoTests> tests)
{
    return std::make_unique<ZonePings>(std::move(link), std::move(tests));
}
