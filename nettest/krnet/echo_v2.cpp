// The version 2 echo test against one server: a TCP hello on the info port announces the test
// and returns a UDP data port, numbered pings follow one by one under the service's waits, and
// a TCP bye lists the pings whose echo never came, so that the server can tell losses on the
// way out from losses on the way back.
#include "krnet/echo_v2.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "krnet/echo_packets.h"
#include "krnet/kr_network.h"
#include "krnet/krnet_log.h"

namespace krnet {

namespace {

uint16_t saturated_u16(size_t value) { return static_cast<uint16_t>(std::min<size_t>(value, UINT16_MAX)); }

kr_time doubled(kr_time wait) { return kr_time_from_usec(2 * kr_time_to_usec(wait)); }

// The pause after a failed ping is the service's choice, so it is taken in short slices that
// end it as soon as the test is aborted.
void pause_unless_aborted(const Network& network, kr_time pause)
{
    constexpr int64_t kSliceUs = 10000;
    const int64_t end = kr_monotonic_ns() + kr_time_to_usec(pause) * 1000;
    for (int64_t left_us = kr_time_to_usec(pause); left_us > 0 && !network.aborted();
         left_us = (end - kr_monotonic_ns()) / 1000)
        kr_usleep(std::min(left_us, kSliceUs));
}

// The ping loop's outcome: the pings sent and the echoes received.
struct PingRun {
    std::vector<uint16_t> sent_ids;
    std::optional<EchoV2Record> first;
    std::vector<EchoV2Record> others;
};

class PingLoop {
public:
    PingLoop(Network& data, const sockaddr_in& server, const krnet_v2_echo_settings& settings)
        : data_(data), server_(server), settings_(settings), timeout_(settings.server_ping_wait)
    {
    }

    PingRun run()
    {
        const uint16_t count = settings_.ping_count;
        while (slot_ < count && run_.others.size() < count) {
            // Once aborted every send and receive fails at once: stop here instead of
            // sleeping after each of the remaining slots.
            if (data_.aborted())
                break;
            if (send_needed_ && !send_ping(count))
                continue;
            receive_echo();
        }
        return std::move(run_);
    }

private:
    // False when the ping could not be sent (the slot is then used up).
    bool send_ping(uint16_t count)
    {
        if (slot_ == 0 || slot_ == count - 1u)
            timeout_ = doubled(settings_.server_ping_wait);
        const std::vector<uint8_t> ping = build_echo_v2_ping(next_id_, kr_time_get());
        if (data_.send(ping.data(), ping.size()) != static_cast<int>(ping.size())) {
            KRNET_LOG(LEVEL_ERROR, "Failed to send ping packet. Packet id - %u", slot_ + 1u);
            pause_unless_aborted(data_, settings_.sleep_after_failed_ping);
            next_slot();
            return false;
        }
        run_.sent_ids.push_back(next_id_);
        KRNET_LOG(LEVEL_HI_DEBUG, "Sended ping packet. Packet id - %u", next_id_);
        send_needed_ = false;
        return true;
    }

    void receive_echo()
    {
        uint8_t datagram[kEchoV2PingSize];
        sockaddr_in from{};
        const int64_t before = kr_monotonic_ns();
        const int received = data_.try_recv(datagram, sizeof datagram, timeout_, &from);
        const kr_time arrived = kr_time_get();
        const int64_t after = kr_monotonic_ns();

        if (received <= 0) {
            next_slot();  // a time-out or an error
            return;
        }
        if (received < static_cast<int>(sizeof datagram) || !same_endpoint(from, server_)) {
            // An unusable datagram (short, or not from the server): its time is charged to
            // the wait for the same ping, which goes on if any is left.
            int64_t spent_us = (after - before) / 1000;
            pause_unless_aborted(data_, settings_.sleep_after_failed_ping);
            spent_us += kr_time_to_usec(settings_.sleep_after_failed_ping);
            if (spent_us < kr_time_to_usec(timeout_)) {
                timeout_ = kr_time_from_usec(kr_time_to_usec(timeout_) - spent_us);
                return;
            }
            next_slot();
            return;
        }
        EchoV2Echo echo;
        if (!parse_echo_v2_echo(datagram, sizeof datagram, echo)) {
            next_slot();  // another type: as a time-out
            return;
        }
        EchoV2Record record{echo.id, echo.client_sent, arrived, kr_time_diff_usec(arrived, echo.client_sent)};
        // Accepted whatever its id: a late echo of an earlier ping counts under its own id.
        if (echo.id == 1)
            run_.first = record;
        else
            run_.others.push_back(record);
        KRNET_LOG(LEVEL_HI_DEBUG, "Received ping packet from server. Packet id - %u. Ping - %0.03f ms", echo.id,
                  static_cast<double>(record.ping_us) / 1000.0);
        next_slot();
    }

    void next_slot()
    {
        timeout_ = settings_.server_ping_wait;
        ++slot_;
        ++next_id_;
        send_needed_ = true;
    }

    Network& data_;
    sockaddr_in server_;
    const krnet_v2_echo_settings& settings_;
    kr_time timeout_;
    unsigned slot_ = 0;
    uint16_t next_id_ = 1;
    bool send_needed_ = true;
    PingRun run_;
};

// Every id that was sent and has no echo.
std::vector<uint16_t> missing_ids(const PingRun& run)
{
    std::vector<uint16_t> missing;
    for (uint16_t id : run.sent_ids) {
        const bool echoed = id == 1 ? run.first.has_value()
                                    : std::any_of(run.others.begin(), run.others.end(),
                                                  [id](const EchoV2Record& r) { return r.id == id; });
        if (!echoed)
            missing.push_back(id);
    }
    return missing;
}

int end_with(int code, const char* text)
{
    if (text)
        KRNET_LOG(LEVEL_ERROR, "%s", text);
    KRNET_LOG(LEVEL_INFO, "Echo test (v2) end");
    return code;
}

// The bye answer's record count, or nothing when it did not come whole.
std::optional<uint16_t> receive_bye_answer(Network& info, const krnet_v2_echo_settings& settings, size_t listed)
{
    uint8_t head[kEchoV2ShortHeaderSize];
    uint16_t count = 0;
    if (info.try_recv(head, sizeof head, settings.server_bye_wait) != static_cast<int>(sizeof head) ||
        !parse_echo_v2_head(head, sizeof head, ECHO_V2_BYE_ANSWER, count))
        return std::nullopt;
    // The server answers for the pings the client listed; more would count pings never sent.
    if (count > listed) {
        KRNET_LOG(LEVEL_ERROR, "bye answer holds %u records for %u listed pings", count, static_cast<unsigned>(listed));
        return std::nullopt;
    }
    std::vector<uint8_t> records(kEchoV2RecordSize * count);
    if (count > 0 &&
        info.try_recv(records.data(), records.size(), settings.server_bye_wait) != static_cast<int>(records.size()))
        return std::nullopt;
    return count;
}

}  // namespace

void fill_echo_v2_result(uint16_t pings_sent, const std::optional<EchoV2Record>& first,
                         std::vector<EchoV2Record> others, std::optional<uint16_t> bye_answer_count,
                         krnet_v2_echo_result& result)
{
    result.pings_sent = pings_sent;
    result.first_echo_received = first ? 1 : 0;
    result.echoes_received_by_client = saturated_u16(others.size() + (first ? 1 : 0));
    if (first) {
        result.ping_first = static_cast<double>(first->ping_us);
        KRNET_LOG(LEVEL_HI_DEBUG, "Ping - %0.03f ms. Packet id - %d", result.ping_first / 1000.0, first->id);
    }
    if (!others.empty()) {
        std::sort(others.begin(), others.end(),
                  [](const EchoV2Record& a, const EchoV2Record& b) { return a.ping_us < b.ping_us; });
        KRNET_LOG(LEVEL_HI_DEBUG, "SORTED:");
        // A server chooses the send times it echoes, so a round trip may come out as any figure
        // a 64-bit difference of two stamps holds: the sum is taken in extended precision (exact
        // for any real round trips) and the squares in floating point, so that neither overflows.
        long double sum = 0;
        for (const EchoV2Record& r : others) {
            KRNET_LOG(LEVEL_HI_DEBUG, "Ping - %0.03f ms. Packet id - %d", static_cast<double>(r.ping_us) / 1000.0, r.id);
            sum += r.ping_us;
        }
        const auto count = static_cast<int64_t>(others.size());
        // Between the smallest and the largest round trip, so it fits.
        const auto average = static_cast<int64_t>(sum / count);
        double squares = 0;
        for (const EchoV2Record& r : others) {
            const double deviation = static_cast<double>(r.ping_us) - static_cast<double>(average);
            squares += deviation * deviation;
        }
        result.ping_min = static_cast<double>(others.front().ping_us);
        result.ping_max = static_cast<double>(others.back().ping_us);
        result.ping_median = static_cast<double>(others[others.size() == 2 ? 0 : others.size() / 2].ping_us);
        result.ping_average = static_cast<double>(average);
        result.ping_jitter = std::sqrt(squares / static_cast<double>(count));
    }
    if (bye_answer_count) {
        result.server_statistics = 1;
        result.pings_received_by_server = saturated_u16(result.echoes_received_by_client + *bye_answer_count);
    }
}

}  // namespace krnet

int krnet_v2_run_test_echo_client(const char* host, uint16_t info_port, const krnet_v2_echo_settings* settings,
                                  krnet_v2_echo_result* result, const krnet_abort_flag* abort)
{
    using namespace krnet;
    KRNET_LOG(LEVEL_INFO, "Echo test (v2) start. Host: %s, Info-port: %u", host ? host : "", info_port);
    if (!settings)
        return end_with(KRNET_V2_NO_SETTINGS, "No echo startup struct");
    if (!result)
        return end_with(KRNET_V2_NO_RESULT, "No echo result struct");
    if (settings->ping_count < 2)
        return end_with(KRNET_V2_TOO_FEW_PINGS, "Failed to create test with less than 2 ping packets");
    *result = krnet_v2_echo_result{};

    const krnet_abort_flag own_abort{0};
    const krnet_abort_flag* abort_flag = abort ? abort : &own_abort;
    std::unique_ptr<Network> info = Network::create(Protocol::Tcp, abort_flag);
    if (!info)
        return end_with(KRNET_V2_CREATE_NETWORK, "Failed to create network");
    if (info->connect(host, info_port, settings->connect_timeout) != 0)
        return end_with(KRNET_V2_CONNECT, "Failed to connect network");

    const std::vector<uint8_t> hello =
        build_echo_v2_hello(settings->ping_count, settings->client_ping_wait, settings->client_bye_wait);
    if (info->send(hello.data(), hello.size()) != static_cast<int>(hello.size()))
        return end_with(KRNET_V2_SEND_HELLO, "Failed to send hello packet");
    KRNET_LOG(LEVEL_HI_DEBUG, "Sended hello packet");
    uint8_t answer[kEchoV2ShortHeaderSize];
    uint16_t data_port = 0;
    if (info->try_recv(answer, sizeof answer, settings->hello_wait) != static_cast<int>(sizeof answer) ||
        !parse_echo_v2_head(answer, sizeof answer, ECHO_V2_HELLO_ANSWER, data_port))
        return end_with(KRNET_V2_RECEIVE_HELLO, "Failed to receive hello packet from server");
    KRNET_LOG(LEVEL_HI_DEBUG, "Received hello packet from server. Data port - %u", data_port);

    PingRun run;
    {
        std::unique_ptr<Network> data = Network::create(Protocol::Udp, abort_flag);
        if (!data)
            return end_with(KRNET_V2_CREATE_DATA_NETWORK, "Failed to create data network");
        BindAddress any;
        if (data->bind(any) != 0)
            return end_with(KRNET_V2_BIND_DATA_NETWORK, "Failed to bind data network");
        if (data->set_address(host, data_port) != 0)
            return end_with(KRNET_V2_SET_DATA_ADDRESS, "Failed to set address on data network");
        run = PingLoop(*data, data->remote_address(), *settings).run();
    }

    const std::vector<uint16_t> missing = missing_ids(run);
    const auto pings_sent = saturated_u16(run.sent_ids.size());
    const std::vector<uint8_t> bye = build_echo_v2_bye(missing);
    if (info->send(bye.data(), bye.size()) != static_cast<int>(bye.size())) {
        fill_echo_v2_result(pings_sent, run.first, std::move(run.others), std::nullopt, *result);
        return end_with(KRNET_V2_SEND_BYE, "Failed to send bye packet");
    }
    KRNET_LOG(LEVEL_HI_DEBUG, "Sended bye packet");
    const std::optional<uint16_t> answered = receive_bye_answer(*info, *settings, missing.size());
    fill_echo_v2_result(pings_sent, run.first, std::move(run.others), answered, *result);
    if (!answered)
        return end_with(KRNET_V2_RECEIVE_BYE, "Failed to receive bye packet from server");
    KRNET_LOG(LEVEL_HI_DEBUG, "Received bye packet from server");
    return end_with(KRNET_V2_OK, nullptr);
}

int krnet_v2_print_test_echo_client_result(const krnet_v2_echo_result* result)
{
    using krnet::LEVEL_INFO;
    if (!result)
        return 0;
    const krnet_v2_echo_result& r = *result;
    auto losses = [&r](unsigned received) {
        return r.pings_sent > 0 ? (static_cast<double>(r.pings_sent) - received) * 100.0 / r.pings_sent : 0.0;
    };
    KRNET_LOG(LEVEL_INFO, "Echo test (v2) statistic:");
    KRNET_LOG(LEVEL_INFO, "Sended packets: %u", r.pings_sent);
    if (r.server_statistics)
        KRNET_LOG(LEVEL_INFO, "Packets received on server: %u, losses: %0.03f%%", r.pings_received_by_server,
                  losses(r.pings_received_by_server));
    else
        KRNET_LOG(LEVEL_INFO, "Packets received on server: -, losses: -");
    KRNET_LOG(LEVEL_INFO, "Packets received on client: %u, losses: %0.03f%%", r.echoes_received_by_client,
              losses(r.echoes_received_by_client));
    if (r.first_echo_received)
        KRNET_LOG(LEVEL_INFO, "First ping: %0.03f ms", r.ping_first * 0.001);
    else
        KRNET_LOG(LEVEL_INFO, "First ping: -");
    const bool others = r.echoes_received_by_client > (r.first_echo_received ? 1 : 0);
    const std::pair<const char*, double> lines[] = {{"Min ping", r.ping_min},         {"Max ping", r.ping_max},
                                                    {"Average ping", r.ping_average}, {"Median of ping", r.ping_median},
                                                    {"Jitter of ping", r.ping_jitter}};
    for (const auto& [caption, value] : lines) {
        if (others)
            KRNET_LOG(LEVEL_INFO, "%s: %0.03f ms", caption, value * 0.001);
        else
            KRNET_LOG(LEVEL_INFO, "%s: -", caption);
    }
    return 0;
}
