// Feeds arbitrary zone-server lists, as the manager sends them, to the zone pings the manager
// dispatcher starts, and arbitrary echo-test outcomes to what the pings make of them. The echo
// tests are stand-ins that report what the network-test library could report after talking to
// hostile echo servers (the library itself is fuzzed against such servers by krnet_exchange):
// any counts, and round trips of any 64-bit microsecond figure, since a server echoes back the
// send times it likes. The first byte picks the list's version, the next two give the body's
// length, the body follows, and the rest drives the outcomes. Every list must be answered once,
// with one entry per tested server (version 1) or per listed server (version 2).

#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "borrowed_zone_parts.h"
#include "network.client-manager.pb.h"
#include "network.manager-client.pb.h"
#include "network.pb.h"
#include "player/dispatchers/zone_pings.h"
#include "protocol/message_writer.h"
#include "received_message.h"

namespace {

namespace protocol = jx::network::protocol;

class Outcomes {
public:
    Outcomes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <class Number>
    Number next()
    {
        Number value{};
        const size_t taken = std::min(sizeof value, size_ - at_);
        std::memcpy(&value, data_ + at_, taken);
        at_ += taken;
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The library's results as it fills them: ten pings a server at most, the loss never below 0,
// the average the sum over the echoes (duplicates included) or "none".
class StandInEchoTests : public ZoneEchoTests {
public:
    explicit StandInEchoTests(Outcomes& outcomes) : outcomes_(outcomes) {}

    int RunV1(krnet_echo_server* servers, int count, const krnet_abort_flag*) override
    {
        for (int i = 0; i < count; ++i) {
            krnet_echo_server& server = servers[i];
            if (server.host[0] == '\0')
                continue;
            server.sent = outcomes_.next<uint8_t>() % 11;
            server.received = outcomes_.next<uint16_t>();
            server.ping_sum = outcomes_.next<uint64_t>();
            server.lost = server.sent > server.received ? static_cast<uint16_t>(server.sent - server.received) : 0;
            server.average = server.received > 0 ? static_cast<uint32_t>(server.ping_sum / server.received)
                                                  : KRNET_ECHO_NO_AVERAGE;
            server.tested = server.sent > 0 ? 1 : 0;
            tested_ += server.tested;
        }
        return outcomes_.next<uint8_t>() % 2 == 0 ? 0 : -1;
    }

    int RunV2(const char*, uint16_t, const krnet_v2_echo_settings&, krnet_v2_echo_result& result,
              const krnet_abort_flag*) override
    {
        result.server_statistics = outcomes_.next<uint8_t>() % 2;
        result.first_echo_received = outcomes_.next<uint8_t>() % 2;
        result.pings_sent = outcomes_.next<uint16_t>();
        result.pings_received_by_server = outcomes_.next<uint16_t>();
        result.echoes_received_by_client = outcomes_.next<uint16_t>();
        // Whole microseconds of differences between the server's and the client's times.
        result.ping_first = static_cast<double>(outcomes_.next<int64_t>());
        result.ping_min = static_cast<double>(outcomes_.next<int64_t>());
        result.ping_max = static_cast<double>(outcomes_.next<int64_t>());
        result.ping_average = static_cast<double>(outcomes_.next<int64_t>());
        result.ping_median = static_cast<double>(outcomes_.next<int64_t>());
        result.ping_jitter = std::sqrt(static_cast<double>(outcomes_.next<uint64_t>()));
        return outcomes_.next<uint8_t>() % 14;
    }

    int tested() const { return tested_; }

private:
    Outcomes& outcomes_;
    int tested_ = 0;
};

// Keeps the one answer and lets the input wait for it: the pings drop an answer that is not
// out before they are destroyed.
class AnswerSlot : public ZonePingsLink {
public:
    void SendAnswer(int type, const google::protobuf::MessageLite& answer) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++answers_;
        type_ = type;
        std::vector<uint8_t> bytes;
        append_message_body(answer, bytes);
        bytes_.assign(bytes.begin(), bytes.end());
        arrived_.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait(lock, [this] { return answers_ > 0; });
    }

    int answers() const { return answers_; }
    int type() const { return type_; }
    const std::string& bytes() const { return bytes_; }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int answers_ = 0;
    int type_ = 0;
    std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const bool v2 = data[0] & 1;
    const uint32_t length = std::min<uint32_t>(data[1] | data[2] << 8, static_cast<uint32_t>(size - 3));
    const uint8_t* body = data + 3;
    Outcomes outcomes(body + length, size - 3 - length);

    StandInEchoTests tests(outcomes);
    AnswerSlot slot;
    {
        const auto pings = make_zone_pings(std::make_unique<BorrowedLink>(slot), std::make_unique<BorrowedTests>(tests));
        pings->Start(v2 ? AbstractZonePings::ListVersion::V2 : AbstractZonePings::ListVersion::V1,
                     received_message(v2 ? protocol::MC_ZONE_SERVER_LIST_V2 : protocol::MC_ZONE_SERVER_LIST, body, length));
        slot.wait();
    }
    if (slot.answers() != 1)
        std::abort();
    if (v2) {
        protocol::mc::ZoneServerListV2 list;
        list.ParsePartialFromArray(body, static_cast<int>(length));
        protocol::cm::ZoneServerPingsV2 answer;
        if (slot.type() != protocol::CM_ZONE_SERVER_PINGS_V2 || !answer.ParsePartialFromString(slot.bytes()) ||
            answer.server_pings_size() != list.servers_size())
            std::abort();
    } else {
        protocol::cm::ZoneServerPings answer;
        if (slot.type() != protocol::CM_ZONE_SERVER_PINGS || !answer.ParsePartialFromString(slot.bytes()) ||
            answer.server_pings_size() != tests.tested())
            std::abort();
    }
    return 0;
}
