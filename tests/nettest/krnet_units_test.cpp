// The network test library's parts that need no network: the time arithmetic, the "KRNS" header
// checks, the sender's pacing, the bandwidth and echo statistics, the echo packets and the log
// routing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "krnet/bandwidth_test.h"
#include "krnet/echo_packets.h"
#include "krnet/echo_v2.h"
#include "krnet/kr_com.h"
#include "krnet/krnet_log.h"
#include "krnet/pacer.h"

namespace {

using namespace krnet;

// Seconds are unsigned and microseconds signed, so a test can hold a difference whose microseconds
// are below zero.
kr_time t(uint32_t sec, int32_t usec) { return kr_time{sec, usec}; }

TEST(KrTime, ArithmeticKeepsItsFieldRules)
{
    // 1.6 s plus 2.4 s collects 1000000 microseconds, which is carried into the seconds: 1 + 2 + 1
    // = 4 with nothing left over. Addition normalises, unlike the subtraction below.
    const kr_time sum = kr_time_add(t(1, 600000), t(2, 400000));
    EXPECT_EQ(sum.sec, 4u);
    EXPECT_EQ(sum.usec, 0);
    // Not normalised: the microseconds may go negative.
    const kr_time difference = kr_time_sub(t(4, 0), t(3, 500000));
    // The fields are subtracted one by one: 4 - 3 gives 1 and 0 - 500000 gives -500000. Together
    // they still mean half a second, which kr_time_diff_usec returns as the single number 500000.
    EXPECT_EQ(difference.sec, 1u);
    EXPECT_EQ(difference.usec, -500000);
    EXPECT_EQ(kr_time_diff_usec(t(4, 0), t(3, 500000)), 500000);
    // The sign is the reverse of strcmp: -1 means that the first time is the later one. Code that
    // sorts or compares with this function has to allow for that.
    EXPECT_EQ(kr_time_cmp(t(5, 0), t(4, 999999)), -1);
    EXPECT_EQ(kr_time_cmp(t(4, 999999), t(5, 0)), 1);
    EXPECT_EQ(kr_time_cmp(t(5, 0), t(5, 0)), 0);
    const kr_time from_ms = kr_time_from_msec(1500);
    EXPECT_EQ(from_ms.sec, 1u);
    EXPECT_EQ(from_ms.usec, 500000);

    uint8_t wire[8];
    // The wire form is big-endian, four bytes of seconds and then four of microseconds. Every byte
    // of the seconds differs, so a swapped byte or field shows up at once.
    kr_time_write_net(t(0x01020304, 0x000A0B0C), wire);
    EXPECT_EQ(std::vector<uint8_t>(wire, wire + 8), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(kr_time_read_net(wire).usec, 0x000A0B0C);
}

TEST(KrnsHeader, HeadersThatAreNotOursAreRefused)
{
    // One valid header serves as the template. Each case damages a copy of it in one place, so a
    // refusal can only come from that place or from the shortened size.
    KrnsHeader bye;
    bye.type = KR_MSG_TYPE_BYE;
    bye.sequence = 7;
    uint8_t good[kKrnsHeaderSize];
    write_krns_header(bye, good);

    // The bytes are written over the header at the offset. The size is only what the parser is
    // told: the buffer stays whole, so the short case tests the length check without reading past
    // the end.
    struct Case {
        const char* label;
        size_t offset;
        std::vector<uint8_t> bytes;
        size_t size;
        HeaderCheck expected;
    };
    // The fields are big-endian: {0, 40} at offset 4 is a header size of 40, and 00 80 00 00 at
    // offset 8 is 8388608, the largest payload length accepted. That case passes with no payload
    // present, so the parser judges the announced length and not whether the data has arrived. The
    // first case writes 'K' over 'K' and changes nothing.
    const Case cases[] = {
        {"as written", 0, {'K'}, kKrnsHeaderSize, HeaderCheck::Ok},
        {"one byte short", 0, {'K'}, kKrnsHeaderSize - 1, HeaderCheck::TooShort},
        {"another fourcc", 0, {'X'}, kKrnsHeaderSize, HeaderCheck::BadFourcc},
        {"header size 40", 4, {0, 40}, kKrnsHeaderSize, HeaderCheck::BadHeaderSize},
        {"payload length 2^32 - 1", 8, {0xFF, 0xFF, 0xFF, 0xFF}, kKrnsHeaderSize, HeaderCheck::PayloadTooLarge},
        {"payload length one above the cap", 8, {0x00, 0x80, 0x00, 0x01}, kKrnsHeaderSize,
         HeaderCheck::PayloadTooLarge},
        {"payload length at the cap", 8, {0x00, 0x80, 0x00, 0x00}, kKrnsHeaderSize, HeaderCheck::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes(good, good + kKrnsHeaderSize);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
        KrnsHeader parsed;
        EXPECT_EQ(parse_krns_header(bytes.data(), c.size, parsed), c.expected);
    }
    KrnsHeader parsed;
    // An ASSERT, because the fields checked after it mean nothing if the header was refused.
    ASSERT_EQ(parse_krns_header(good, sizeof good, parsed), HeaderCheck::Ok);
    EXPECT_EQ(parsed.type, KR_MSG_TYPE_BYE);
    EXPECT_EQ(parsed.sequence, 7);
}

TEST(Pacer, RateIsClampedAndMessagesAreSpacedByTheirSize)
{
    constexpr uint32_t kUdpMessage = 1310 + 36;
    struct Case {
        double rate;
        uint32_t message_size;
        int64_t interval_ns;
    };
    // A kilobit is 1024 bits here: 1346 * 8 / 1024 = 10.515625 kbit, which at 1000 kbit/s takes
    // 10515625 ns. At the upper limit of 100000 kbit/s the result is 105156.25 ns, cut to 105156.
    // A rate of 0 is raised to the minimum too, so it never becomes a divisor.
    const Case cases[] = {
        {500, kUdpMessage, 10515625},     // below the minimum: paced at 1000 kbit/s
        {1000, kUdpMessage, 10515625},    // 1346 bytes at 1000 kbit/s: every 10.515625 ms
        {0, kUdpMessage, 10515625},       // a failed measurement upstream
        {250000, kUdpMessage, 105156},    // above the maximum: paced at 100000 kbit/s
        {8000, 100036, 97691406},         // a TCP message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(Pacer(c.rate, c.message_size, 1000000000, 0).interval_ns(), c.interval_ns);
    }
}

TEST(Pacer, BehindCatchesUpInABurstAheadSleepsToTheBoundary)
{
    // The start time of 1000 ns is not zero, so a calculation that forgot to subtract it would
    // give other results.
    const Pacer pacer(1000, 1346, 1000000000, 1000);
    // The first message is due at the start and one more at each interval after it. After 3.5
    // intervals four are due, at 0, 1, 2 and 3: with one sent a burst of three remains, with four
    // sent none does.
    const int64_t interval = pacer.interval_ns();
    int64_t sleep_us = -1;
    // 3.5 intervals in, one sent: messages 2, 3 and 4 are due at once.
    EXPECT_EQ(pacer.next_burst(1, 1000 + interval * 7 / 2, &sleep_us), 3u);
    // 3.5 intervals in, four sent: sleep the half interval to the next boundary.
    EXPECT_EQ(pacer.next_burst(4, 1000 + interval * 7 / 2, &sleep_us), 0u);
    // 10515625 - 5257812 = 5257813 ns are left to the boundary, which becomes 5257 microseconds.
    // The sleep is rounded down, so the sender wakes slightly before the boundary, not after it.
    EXPECT_EQ(sleep_us, (interval - interval / 2) / 1000);
    EXPECT_EQ(pacer.end_ns(), 1000 + 1000000000);
}

// The stream on a clock that moves only when the sender sleeps: every send the network did not
// take is made up, so the taken messages keep the pace.
TEST(Pacer, SendsTheNetworkDidNotTakeAreMadeUp)
{
    struct Case {
        const char* name;
        int refused_every;  // every n-th send takes nothing; 0: none
        int fail_at;        // the send that fails; 0: none
        int result;
        int taken;
    };
    // A send that takes nothing must cost no slot, so all ten messages still get through. In the
    // last case sends 1 to 3 are taken and the fourth returns -1, which send_paced hands back at
    // once.
    const Case cases[] = {
        {"every send taken", 0, 0, 0, 10},
        {"every second send takes nothing", 2, 0, 0, 10},
        {"every send but every third takes nothing", 3, 0, 0, 10},
        {"a failed send ends the stream", 0, 4, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One nanosecond less than ten intervals: the messages due at 0 to 9 intervals fall inside
        // the stream, and the one due at exactly ten falls after its end.
        const Pacer pacer(1000, 1346, 10 * 10515625 - 1, 0);  // ten intervals
        int64_t now = 0;
        int sends = 0;
        int taken = 0;
        // The contract send_paced relies on: a negative value ends the stream, 0 means that
        // nothing was taken and the message is still owed, and a positive value is the bytes
        // taken.
        const auto send = [&] {
            ++sends;
            // The counter is raised before this comparison, so a fail_at of 0 never matches.
            if (sends == c.fail_at)
                return -1;
            if (c.refused_every != 0 && sends % c.refused_every == 0)
                return 0;
            ++taken;
            return 1346;
        };
        // The clock counts nanoseconds and the sleep microseconds, hence the factor of 1000. A
        // remainder below a microsecond can round down to a sleep of 0; without the minimum of 1
        // the clock would then stand still and the loop would never end.
        const PacedStreamHost host{[&] { return now; }, [&](int64_t us) { now += std::max<int64_t>(us, 1) * 1000; },
                                   [] { return false; }};
        EXPECT_EQ(send_paced(pacer, send, host), c.result);
        EXPECT_EQ(taken, c.taken);
    }
}

TEST(BandwidthResult, KilobitsPerSecondAndAZeroTestTime)
{
    // 1280 bytes are 10240 bits, or 10 kbit of 1024 bits each. A test time of zero or less gives 0
    // instead of an infinite or negative rate.
    EXPECT_DOUBLE_EQ(bandwidth_kbit(1280, 1.0), 10.0);
    EXPECT_DOUBLE_EQ(bandwidth_kbit(1280, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(bandwidth_kbit(1280, -0.5), 0.0);
    // Byte totals beyond 32 bits stay exact.
    EXPECT_DOUBLE_EQ(bandwidth_kbit(uint64_t{1} << 40, 1.0), static_cast<double>(uint64_t{1} << 33));
}

TEST(BandwidthRecords, SettingsAndReportTravelAsLittleEndianRecords)
{
    BandwidthSettings settings;
    settings.role = Role::Server;
    settings.direction = Direction::ClientReceives;
    settings.protocol = Protocol::Udp;
    settings.port = 0x1234;
    settings.rate_kbit = 2048.5;
    settings.duration_seconds = 3;
    settings.reset = 1;
    settings.packet_size = 1310;
    uint8_t bytes[kSettingsSize];
    write_settings(settings, bytes);
    // Fixed offsets are checked as well as the round trip, since a writer and a reader that shared
    // a wrong layout would still agree with each other. The port 0x1234 lies low byte first,
    // unlike the big-endian fields of the KRNS header.
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[12], 0x34);
    EXPECT_EQ(bytes[13], 0x12);
    BandwidthSettings read;
    ASSERT_TRUE(read_settings(bytes, sizeof bytes, read));
    EXPECT_EQ(read.role, Role::Server);
    EXPECT_EQ(read.protocol, Protocol::Udp);
    EXPECT_EQ(read.port, 0x1234);
    EXPECT_DOUBLE_EQ(read.rate_kbit, 2048.5);
    EXPECT_DOUBLE_EQ(read.duration_seconds, 3);
    EXPECT_EQ(read.packet_size, 1310u);
    // A record one byte short is refused.
    EXPECT_FALSE(read_settings(bytes, sizeof bytes - 1, read));
}

// Takes milliseconds and stores microseconds, so 7 becomes 7000. The two times in between stay
// empty, as the statistics tests need only the round trip.
EchoV2Record echo_of(uint16_t id, int64_t ping_ms) { return EchoV2Record{id, {}, {}, ping_ms * 1000}; }

TEST(EchoV2Statistics, OtherEchoesGiveMinMaxMedianAverageAndJitter)
{
    struct Case {
        const char* label;
        std::vector<int64_t> others_ms;
        double min_ms, max_ms, median_ms, average_ms, jitter_ms;
    };
    // The median follows no single formula: of four sorted values it is the upper middle one (10,
    // 20, 30, 40 gives 30), of two it is the lower. The jitter is the standard deviation over all
    // n values: for the four, deviations of 15, 5, 5 and 15 from the mean of 25 give sqrt(500 / 4)
    // = 11.1803.
    const Case cases[] = {
        {"four, unsorted", {40, 10, 30, 20}, 10, 40, 30, 25, 11.1803},
        {"two: the median is the first", {30, 10}, 10, 30, 10, 20, 10},
        {"one", {7}, 7, 7, 7, 7, 0},
        // The average is the integer division of the sum.
        {"three with an inexact mean", {1, 1, 2}, 1, 2, 1, 1.333, 0.4714},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<EchoV2Record> others;
        // The ids start at 2 because id 1 belongs to the first echo, passed separately below.
        for (size_t i = 0; i < c.others_ms.size(); ++i)
            others.push_back(echo_of(static_cast<uint16_t>(i + 2), c.others_ms[i]));
        krnet_v2_echo_result result{};
        // The first echo takes 99 ms, longer than the others in each case, so letting it into the
        // statistics would shift the maximum and the average.
        fill_echo_v2_result(static_cast<uint16_t>(c.others_ms.size() + 1), echo_of(1, 99), others, uint16_t{0},
                            result);
        EXPECT_NEAR(result.ping_min / 1000, c.min_ms, 1e-3);
        EXPECT_NEAR(result.ping_max / 1000, c.max_ms, 1e-3);
        EXPECT_NEAR(result.ping_median / 1000, c.median_ms, 1e-3);
        EXPECT_NEAR(result.ping_average / 1000, c.average_ms, 1e-3);
        EXPECT_NEAR(result.ping_jitter / 1000, c.jitter_ms, 1e-3);
        // The first echo is reported apart and takes no part in the five values.
        EXPECT_DOUBLE_EQ(result.ping_first, 99000);
        EXPECT_EQ(result.echoes_received_by_client, c.others_ms.size() + 1);
    }
}

TEST(EchoV2Statistics, RoundTripsFromSendTimesAServerMadeUpStayInRange)
{
    // The echoed send time is the server's to choose: a round trip may be as far off as the
    // difference of two 32-bit second stamps, and thousands of them may come back.
    const int64_t far = kr_time_diff_usec(kr_time{0x7FFFFFFFu, 999999}, kr_time{0, -2147483647});
    struct Case {
        const char* label;
        std::vector<int64_t> others_us;
        double average_us, jitter_us;
    };
    // Two opposite values have a mean of 0 and both lie the full distance from it, so the jitter
    // equals that distance. The sum of 6000 values is about 1.29 * 10^19, above the signed 64-bit
    // limit of about 9.22 * 10^18, and the squares behind the jitter exceed that limit with a
    // single value.
    const Case cases[] = {
        {"both ends", {-far, far}, 0, static_cast<double>(far)},
        {"a sum beyond 64 bits", std::vector<int64_t>(6000, far), static_cast<double>(far), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<EchoV2Record> others;
        for (int64_t ping_us : c.others_us)
            others.push_back(EchoV2Record{2, {}, {}, ping_us});
        krnet_v2_echo_result result{};
        fill_echo_v2_result(static_cast<uint16_t>(others.size()), std::nullopt, others, std::nullopt, result);
        EXPECT_DOUBLE_EQ(result.ping_average, c.average_us);
        EXPECT_DOUBLE_EQ(result.ping_jitter, c.jitter_us);
        EXPECT_DOUBLE_EQ(result.ping_max, static_cast<double>(far));
    }
}

TEST(EchoV2Statistics, ServerSideOnlyWithTheByeAnswer)
{
    krnet_v2_echo_result with_bye{};
    // The last number counts the pings the server did not get: 5 sent less 1 missing gives 4. The
    // client's count comes from the echoes passed in, the first and two others, whatever their ids
    // are.
    fill_echo_v2_result(5, echo_of(1, 5), {echo_of(2, 5), echo_of(4, 5)}, uint16_t{1}, with_bye);
    EXPECT_EQ(with_bye.server_statistics, 1);
    EXPECT_EQ(with_bye.pings_received_by_server, 4);
    EXPECT_EQ(with_bye.echoes_received_by_client, 3);

    krnet_v2_echo_result without{};
    fill_echo_v2_result(5, std::nullopt, {echo_of(2, 5)}, std::nullopt, without);
    // Without an answer the server's count is 0 as well, so only this flag tells "unknown" from
    // "none received".
    EXPECT_EQ(without.server_statistics, 0);
    EXPECT_EQ(without.pings_received_by_server, 0);
    EXPECT_EQ(without.first_echo_received, 0);
    EXPECT_EQ(without.echoes_received_by_client, 1);
}

TEST(EchoPackets, RepliesAreParsedOnlyWhenWhole)
{
    // A ping has the layout of its echo, so the packet just built can stand in for a server's
    // reply.
    const std::vector<uint8_t> ping = build_echo_v1_ping(3, 9, kr_time{10, 20});
    ASSERT_EQ(ping.size(), kEchoV1PingSize);
    EchoV1Reply reply;
    ASSERT_TRUE(parse_echo_v1_reply(ping.data(), ping.size(), reply));
    EXPECT_EQ(reply.server_index, 3u);
    EXPECT_EQ(reply.ping_number, 9u);
    EXPECT_EQ(reply.client_sent.usec, 20);
    EXPECT_FALSE(parse_echo_v1_reply(ping.data(), ping.size() - 1, reply));
    // The length needed depends on the kind of packet: a ping cut to the size of a start packet is
    // refused, while a real start packet of that size is accepted two lines below.
    EXPECT_TRUE(parse_echo_v1_reply(ping.data(), kEchoV1StartSize, reply) == false);  // an echo needs 44
    const std::vector<uint8_t> start = build_echo_v1_start(4);
    EXPECT_TRUE(parse_echo_v1_reply(start.data(), start.size(), reply));
    EXPECT_FALSE(parse_echo_v1_reply(start.data(), 7, reply));

    krnet_echo_server server{};
    server.server_id = 0x0102030405060708;
    server.port = 10001;
    server.average = KRNET_ECHO_NO_AVERAGE;
    const std::vector<uint8_t> completed = build_echo_v1_completed(2, server);
    ASSERT_EQ(completed.size(), kEchoV1CompletedSize);
    // The byte orders are mixed within one packet. The eight bytes of the id begin at 264, lowest
    // first, and the port follows at 272 with its high byte first: 10001 is 0x2711, so 0x27 is
    // expected there.
    EXPECT_EQ(completed[8 + 256], 0x08);  // the id as the client stores it: little-endian
    EXPECT_EQ(completed[8 + 264], 10001 >> 8);

    const std::vector<uint8_t> v2 = build_echo_v2_ping(0x0203, kr_time{1, 2});
    EchoV2Echo echo;
    ASSERT_TRUE(parse_echo_v2_echo(v2.data(), v2.size(), echo));
    EXPECT_EQ(echo.id, 0x0203);
    EXPECT_FALSE(parse_echo_v2_echo(v2.data(), v2.size() - 1, echo));
    // A type byte of 3, the count 2 and then the values 3 and 7, each as two bytes with the high
    // byte first.
    EXPECT_EQ(build_echo_v2_bye({3, 7}), (std::vector<uint8_t>{3, 0, 2, 0, 3, 0, 7}));
    EXPECT_EQ(build_echo_v2_hello(5, kr_time{1, 0}, kr_time{2, 0}).size(), kEchoV2HelloSize);
    uint16_t number = 0;
    // A type byte followed by 0x2711, which is 10001 in big-endian order. The same bytes are
    // refused when another type is expected or when the number is cut off.
    const uint8_t answer[] = {1, 0x27, 0x11};
    EXPECT_TRUE(parse_echo_v2_head(answer, sizeof answer, ECHO_V2_HELLO_ANSWER, number));
    EXPECT_EQ(number, 10001);
    EXPECT_FALSE(parse_echo_v2_head(answer, sizeof answer, ECHO_V2_BYE_ANSWER, number));
    EXPECT_FALSE(parse_echo_v2_head(answer, 2, ECHO_V2_HELLO_ANSWER, number));
}

// Global because the log callback is a plain function without a context argument, so it has
// nowhere else to put what it receives.
std::vector<std::string> g_records;

// Stores "level function: text", with the text cut at 255 characters. Formatting happens here
// because the argument list is valid only during the call.
void record(int level, const char*, const char* function, int, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    g_records.push_back(std::to_string(level) + " " + function + ": " + text);
}

// A function of its own because its name becomes part of each record, where the test compares it.
// Renaming it changes the expected text.
void log_each_level()
{
    for (int level = LEVEL_FATAL; level <= LEVEL_HI_DEBUG; ++level)
        KRNET_LOG(level, "level %d", level);
}

TEST(KrnetLog, LevelAndCallbackDecideWhatPasses)
{
    g_records.clear();
    krnet_set_log_callback(&record);
    krnet_set_log_level(LEVEL_INFO);
    log_each_level();
    // Five records ending in level 5 mean that levels 1 to 5 passed and the more detailed ones
    // were dropped.
    EXPECT_EQ(g_records.size(), 5u);
    EXPECT_EQ(g_records.back(), "5 log_each_level: level 5");

    g_records.clear();
    krnet_set_log_callback(nullptr);
    // The level now lets everything through, so a record could be held back only by the missing
    // callback. Logging without one must also not crash.
    krnet_set_log_level(LEVEL_HI_DEBUG);
    log_each_level();
    EXPECT_TRUE(g_records.empty());
    // The level outlives the test, so the wide-open setting is not left to whatever runs next in
    // the process.
    krnet_set_log_level(LEVEL_INFO);
}

}  // namespace
