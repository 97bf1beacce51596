#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "video/stream_state.h"

namespace {

// The lost numbers among count numbers from first, as "a-b" runs of u16 numbers.
std::string lost_in(const stream_state& stream, uint16_t first, uint32_t count)
{
    std::string out;
    stream.for_each_lost_in(first, count, [&](uint32_t from, uint32_t to) {
        out += (out.empty() ? "" : " ") + std::to_string(static_cast<uint16_t>(first + from)) + "-" +
               std::to_string(static_cast<uint16_t>(first + to - 1));
    });
    return out;
}

TEST(StreamStateTest, OrderAcrossTheWrap)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> sequence;
        std::vector<bool> reordered;
        uint16_t newest;
        uint16_t lateness;  // maximum reorder
        uint16_t lost_from;
        uint32_t lost_count;
        std::string lost;
    };
    const Case cases[] = {
        {"first packet 0 makes no gap", {0}, {false}, 0, 0, 0, 10, ""},
        {"first packet 100: [0, 100) is lost at depth 0", {100}, {false}, 100, 0, 0, 200, "0-99"},
        {"65535 then 0 is in order", {65535, 0}, {false, false}, 0, 0, 65530, 20, ""},
        {"0 then 32768: 32768 is 32768 late", {0, 32768}, {false, true}, 0, 32768, 0, 10, ""},
        {"32768 then 0: 0 is newer, 32769..65535 a gap", {0, 16384, 32768, 0}, {false, false, false, false}, 0, 0,
         32768, 32768, "32769-65535"},
        // The first packet is the newest wherever it lies; the numbers before it count from 0,
        // as for a first packet of 100, as far back as the horizon.
        {"a first packet of 40000 is the newest", {40000}, {false}, 40000, 0, 39990, 20, "39990-39999"},
        {"a first packet of 40000, then 40003: 40001..40002 lost", {40000, 40003}, {false, false}, 40003, 0, 39998,
         10, "39998-39999 40001-40002"},
        {"a first packet of 65534 is the newest", {65534, 65535}, {false, false}, 65535, 0, 65530, 6, "65530-65533"},
        {"65535 then 0 then 65534: late by 2", {65535, 0, 65534}, {false, false, true}, 0, 2, 65530, 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stream_state stream;
        std::vector<bool> reordered;
        for (uint16_t s : c.sequence)
            reordered.push_back(stream.update(s));
        EXPECT_EQ(reordered, c.reordered);
        EXPECT_EQ(stream.newest(), c.newest);
        EXPECT_EQ(stream.max_reorder().distance, c.lateness);
        EXPECT_EQ(lost_in(stream, c.lost_from, c.lost_count), c.lost);
    }
}

// Every socket (re)open resets the stream: the next first packet is the newest again.
TEST(StreamStateTest, TheFirstPacketAfterAResetIsTheNewest)
{
    stream_state stream;
    stream.update(100);
    stream.update(101);
    stream.reset();
    EXPECT_FALSE(stream.update(50000));
    EXPECT_EQ(stream.newest(), 50000);
    EXPECT_EQ(stream.max_reorder().distance, 0);
    EXPECT_FALSE(stream.update(50002));
    EXPECT_EQ(lost_in(stream, 50000, 3), "50001-50001");
    EXPECT_TRUE(stream.update(50001));
    EXPECT_EQ(lost_in(stream, 50000, 3), "");
}

TEST(StreamStateTest, ReorderDepthKeepsGapsOpen)
{
    LogCapture log;
    stream_state stream;
    stream.update(10);
    stream.update(20);  // 11..19 lost at depth 0
    EXPECT_EQ(lost_in(stream, 0, 40), "0-9 11-19");
    EXPECT_TRUE(stream.update(15));  // 5 late: found again, depth 3
    EXPECT_EQ(stream.reorder_depth().distance, 3);
    EXPECT_EQ(stream.max_reorder().distance, 5);
    EXPECT_EQ(lost_in(stream, 0, 40), "0-9 11-14 16-19");
    stream.update(30);  // gap 21..29: only numbers before 30 - 3 become lost
    EXPECT_EQ(lost_in(stream, 0, 40), "0-9 11-14 16-19 21-26");
    EXPECT_EQ(stream.gaps().size(), 1u);
    stream.update(28);  // late within the depth: leaves the gaps
    stream.update(31);
    EXPECT_EQ(lost_in(stream, 0, 40), "0-9 11-14 16-19 21-27");
    log.flush();
    EXPECT_EQ(log.matching("Max reorder changed: 0 --> 5").size(), 1u);
    EXPECT_EQ(log.matching("Reorder changed: 0 --> 3").size(), 1u);
}

TEST(StreamStateTest, LostNumbersAreForgottenBeforeTheyComeRoundAgain)
{
    // A lost number that no frame claims must not mark a packet 65536 numbers later as lost.
    stream_state stream;
    stream.update(0);
    stream.update(2);  // 1 lost
    for (uint32_t s = 3; s <= 65536 + 10; ++s)
        stream.update(static_cast<uint16_t>(s));
    EXPECT_EQ(lost_in(stream, 65530, 20), "");
    EXPECT_TRUE(stream.lost().empty());
}

TEST(StreamStateTest, FinishedFramesPruneTheLostSet)
{
    stream_state stream;
    stream.update(0);
    stream.update(5);   // 1..4 lost
    stream.update(12);  // 6..11 lost
    stream.forget_lost_before(2, 6);  // a frame of numbers 2..7 finished
    EXPECT_EQ(lost_in(stream, 0, 20), "8-11");
}

}  // namespace
