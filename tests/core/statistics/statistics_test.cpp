/*
 * Checks the statistics from the bottom up: first the sliding windows and the cumulative counter,
 * then the feeds that fill the record and the windows, and finally what a commit does with them.
 * Most tests move a manual clock through step_at, which starts a step and commits it. A feed
 * called between two steps is therefore stamped with the earlier step's time and shows in the
 * per-second values only after a later commit. Records, windows and per-second values are separate
 * views of the same input, with separate lifetimes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "network.pb.h"
#include "statistics_fixture.h"

namespace {

using Window = SlidingWindowStatistic<uint32_t>;
using FloatWindow = SlidingWindowStatistic<float>;

TEST(SlidingWindow, FullRingDoublesAndRestartsWithTheNewSample)
{
    Window window(Window::kAll);
    // A ring of capacity 500 holds at most 499 samples. The next one finds it full, so the
    // capacity doubles to 1000 and the old samples are dropped: the count is 1 and the sum 42, not
    // 541.
    for (uint32_t i = 0; i < 499; ++i)
        window.add(i, 1);
    ASSERT_EQ(window.count(), 499u);
    ASSERT_EQ(window.capacity(), 500u);
    window.add(499, 42);
    EXPECT_EQ(window.capacity(), 1000u);
    EXPECT_EQ(window.count(), 1u);
    EXPECT_EQ(window.sum(), 42u);
    EXPECT_EQ(window.minimum(), 42u);
    EXPECT_EQ(window.maximum(), 42u);
    EXPECT_EQ(window.average(), 42u);
}

TEST(SlidingWindow, ExpiryRescansTheExtremesAndEmptiesToZero)
{
    Window window(Window::kAll);
    window.add(0, 10);
    window.add(1000, 3);
    window.add(2000, 8);
    struct Step {
        uint64_t now;
        uint64_t sum;
        uint32_t minimum, maximum, average;
    };
    // A sample leaves the window once it is more than 5000 ms old.
    const Step steps[] = {
        {5000, 21, 3, 10, 7},
        {5001, 11, 3, 8, 5},
        {6001, 8, 8, 8, 8},
        {7001, 0, 0, 0, 0},
    };
    // All rows work on the same window, so their times have to rise; an expired sample does not
    // come back.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        window.expire(s.now);
        EXPECT_EQ(window.sum(), s.sum);
        EXPECT_EQ(window.minimum(), s.minimum);
        EXPECT_EQ(window.maximum(), s.maximum);
        EXPECT_EQ(window.average(), s.average);
    }
    Window sums;  // sum only: no extremes kept
    sums.add(0, 5);
    sums.add(10, 7);
    EXPECT_EQ(sums.sum(), 12u);
    EXPECT_EQ(sums.maximum(), 0u);
    // The span runs from the oldest to the newest sample: 10 ms, or 0.01 s.
    EXPECT_DOUBLE_EQ(sums.span_seconds(), 0.01);
}

TEST(CumulativeCounterDelta, RestartCountsWhole)
{
    // The first reading counts in full. After that the difference counts, 1500 - 1000 = 500,
    // unless the reading falls: 20 is below 1500, so the source has restarted and the whole 20 is
    // new.
    CumulativeCounter<uint32_t> counter;
    EXPECT_EQ(counter.delta(1000), 1000u);
    EXPECT_EQ(counter.delta(1500), 500u);
    EXPECT_EQ(counter.delta(20), 20u);
    EXPECT_EQ(counter.last(), 20u);
}

TEST(PlayerStatisticsFeeds, LossSharesOutsideTheRangeOrTinyAreNotRecorded)
{
    StatisticsFixture f;
    LogCapture log;
    f.step_at(100000);
    // Shares arrive as fractions and are kept as percent. 0.05 becomes 5 and is recorded; 0.00005
    // becomes 0.005 and is too small; 1.5 becomes 150 and is logged, as is the NaN. The size is
    // passed in bytes, not in elements.
    const float fractions[] = {0.00005f, 1.5f, 0.05f, std::nanf("")};
    f.statistics->updateVideoPacketsLostPercents(fractions, sizeof fractions);
    const kibana_statistics_record& record = f.statistics->record();
    EXPECT_EQ(record.lost_video_share_count, 1u);
    EXPECT_FLOAT_EQ(record.lost_video_share_min, 5.0f);
    EXPECT_FLOAT_EQ(record.lost_video_share_max, 5.0f);
    EXPECT_EQ(f.statistics->windows().lost_video_share.count(), 1u);
    EXPECT_EQ(record.lost_var_share_count, 0u);
    EXPECT_TRUE(log.wait_for("Failed lost packets percent - 150.000000"));
    EXPECT_TRUE(log.wait_for("Failed lost packets percent - nan"));
}

TEST(PlayerStatisticsFeeds, SuspiciousLatenciesAndLongStepsAreLoggedAndLeftOut)
{
    StatisticsFixture f;
    LogCapture log;
    f.step_at(100000);
    // Microseconds become milliseconds: 20 and 40 are kept, which gives the sum 60 and the average
    // 30. The huge value and the negative one are each logged and left out of both the record and
    // the window.
    const int64_t latencies_us[] = {20000, 2000000000000LL, -3000, 40000};
    // A trailing partial sample is ignored.
    f.statistics->updateVideoNetworkLatency(latencies_us, sizeof latencies_us + 3);
    const kibana_statistics_record& record = f.statistics->record();
    EXPECT_EQ(record.ping_count, 2u);
    EXPECT_EQ(record.ping_sum, 60u);
    EXPECT_EQ(record.ping_min, 20u);
    EXPECT_EQ(record.ping_max, 40u);
    EXPECT_EQ(f.statistics->windows().ping.average(), 30u);
    EXPECT_TRUE(log.wait_for("Latency has suspicious value: 2000000000 ms, 2000000000000 mcs, mTotalTimeMs: 100000"));
    EXPECT_TRUE(log.wait_for("Latency has suspicious value:"));
    // The log is flushed before counting, so that a third line still on its way would be noticed.
    log.flush();
    EXPECT_EQ(log.matching("Latency has suspicious value").size(), 2u);

    // The step's length is passed by reference: 2.5 s is logged and cut to 1.0 in the caller's
    // variable.
    double elapsed = 2.5;
    f.statistics->updateFrame(elapsed);
    EXPECT_EQ(elapsed, 1.0);
    EXPECT_TRUE(log.wait_for("Player::threadProc(): interval > 1.0 will be truncated to 1.0 (value is 2.500000)"));
}

TEST(PlayerStatisticsFeeds, FrameSamplesFeedTheRecordAndTheWindows)
{
    StatisticsFixture f;
    f.step_at(100000);
    frame_statistics sample{};
    sample.decoded = 1;
    sample.frames = 10;
    sample.not_collected_frames = 4;
    sample.ready_incomplete_frames = 1;
    sample.frames_with_losses = 2;
    sample.decode_time_us = 7900;
    sample.received_megabits = 1.5f;
    sample.average_qp = 30;
    sample.frames_with_high_redundancy = 3;
    f.statistics->updateFrameStatistics(sample);
    // The second sample has decoded at 0, which adds one failed frame. Its frame counter falls
    // from 10 to 3 and so counts as a restart, giving 10 + 3 = 13, while the unchanged 4
    // not-collected frames add nothing.
    sample.decoded = 0;
    sample.frames = 3;  // the counters restarted
    sample.not_collected_frames = 4;
    sample.average_qp = 20;
    f.statistics->updateFrameStatistics(sample);

    const kibana_statistics_record& record = f.statistics->record();
    EXPECT_EQ(record.frames, 13u);
    EXPECT_EQ(record.not_collected_frames, 4u);
    EXPECT_EQ(record.ready_incomplete_frames, 1u);
    EXPECT_EQ(record.frames_with_losses, 2u);
    EXPECT_EQ(record.failed_frames, 1u);
    EXPECT_EQ(record.qp_sum, 50u);
    EXPECT_EQ(record.qp_count, 2u);
    EXPECT_EQ(record.frames_with_high_redundancy, 3u);
    const PlayerStatistics::Windows& w = f.statistics->windows();
    EXPECT_EQ(w.failed_frames.sum(), 1u);
    // 7900 microseconds are cut to 7 whole milliseconds, not rounded to 8.
    EXPECT_EQ(w.decode_time.maximum(), 7u);
    EXPECT_EQ(w.qp.average(), 25u);

    // The per-second values are refreshed once a full second has passed since the first step.
    f.step_at(101000);
    const PlayerStatistics::PerSecond& s = f.statistics->per_second();
    EXPECT_EQ(s.stream_frames, 13.0f);
    EXPECT_EQ(s.collected_frames, 10.0f);  // 3 not-collected frames beyond the ready-incomplete one
    EXPECT_EQ(s.decoded_frames, 1.0f);
    EXPECT_EQ(s.frame_samples, 2.0f);
    EXPECT_EQ(f.statistics->record().per_second_updates, 1u);
}

TEST(PlayerStatisticsFeeds, BitratesUseTheWindowSpan)
{
    StatisticsFixture f;
    f.step_at(100000);
    // Video bytes are the amount since the last call, so two calls add up to 2,000,000. The packet
    // counts beside them are running totals, which is why the record ends at 20 and not at 30.
    f.statistics->updateVideoPacketCounters(1000000, 10, 0, 0, 0, 12, 0);
    f.statistics->updateAudioCounters(4000, 10, 0, 0);
    f.step_at(100500);
    f.statistics->updateVideoPacketCounters(1000000, 20, 1, 1, 0, 24, 2);
    f.statistics->updateAudioCounters(10000, 20, 0, 0);
    f.step_at(101000);
    const PlayerStatistics::PerSecond& s = f.statistics->per_second();
    // 2,000,000 bytes over the 0.5 s between the oldest and the newest sample.
    EXPECT_FLOAT_EQ(s.video_bitrate_mbps, 32.0f);
    // Audio bytes, unlike video bytes, are a running total: 4000 and then 6000 more make 10,000
    // bytes, which over 0.5 s is 160 kb/s.
    EXPECT_FLOAT_EQ(s.audio_bitrate_kbps, 160.0f);
    EXPECT_EQ(s.input_bitrate_kbps, 0.0f);  // no samples: zero span
    EXPECT_EQ(f.statistics->record().video_packets, 20u);
    EXPECT_EQ(f.statistics->record().lost_video_and_redundancy_packets, 2u);
}

TEST(PlayerStatisticsFeeds, ServerAddressIsCutToNineteenCharacters)
{
    StatisticsFixture f;
    // The 19 characters leave room for the terminating zero. The shorter address that follows must
    // replace the text completely, with no remainder of the longer one.
    f.statistics->setServerIp("0123456789abcdefghijKLMN");
    EXPECT_STREQ(f.statistics->record().server_ip, "0123456789abcdefghi");
    f.statistics->setServerIp("10.0.0.1");
    EXPECT_STREQ(f.statistics->record().server_ip, "10.0.0.1");
}

TEST(PlayerStatisticsCommit, RecordsEveryThirtySecondsFromTheFirstCommitAndAFifthIsLost)
{
    StatisticsFixture f;
    kibana_statistics& uploader = f.statistics->uploader();
    // The first commit starts the 30 s period, so 129999 is 1 ms too early and 130000 queues the
    // first record.
    f.step_at(100000);
    f.step_at(129999);
    EXPECT_EQ(uploader.queued_records(), 0u);
    f.statistics->setUserId(9);
    f.step_at(130000);
    EXPECT_EQ(uploader.queued_records(), 1u);
    EXPECT_EQ(f.statistics->record().user_id, 9);  // identity stays, aggregates restart
    f.step_at(159999);
    EXPECT_EQ(uploader.queued_records(), 1u);
    // These four steps bring the second, third and fourth records. The one at 250000 finds four
    // already queued and is dropped, so the count stays at 4.
    for (uint64_t at : {160000, 190000, 220000, 250000})
        f.step_at(at);
    EXPECT_EQ(uploader.queued_records(), 4u);
}

TEST(PlayerStatisticsCommit, AggregatesAreClearedAfterARecord)
{
    StatisticsFixture f;
    f.step_at(100000);
    const int64_t latency_us[] = {25000};
    f.statistics->updateVideoNetworkLatency(latency_us, sizeof latency_us);
    f.step_at(101000);
    ASSERT_EQ(f.statistics->record().per_second_updates, 1u);
    // Thirty seconds after the first commit the record is queued and its sums restart. The ping
    // sample from the start must be gone from the new record.
    f.step_at(130000);
    const kibana_statistics_record& record = f.statistics->record();
    EXPECT_EQ(record.ping_count, 0u);
    EXPECT_EQ(record.ping_sum, 0u);
    // The per-second update of that commit already counts toward the next record.
    EXPECT_EQ(record.per_second_updates, 1u);
}

TEST(PlayerStatisticsCommit, LogsTheBlockEveryFiveSeconds)
{
    StatisticsFixture f;
    // The statistics block is captured at the info level, so the capture is opened with that
    // level.
    LogCapture log(KR_LOG_INFO);
    f.statistics->setDebugInfo(true);
    f.step_at(100000);
    f.statistics->updateVideoPacketCounters(1000, 200, 10, 4, 1, 250, 20);
    f.statistics->updateAudioCounters(0, 50, 5, 0);
    jx::network::protocol::InputStats feedback;
    feedback.set_count_messages(40);
    feedback.set_lost_messages(4);
    f.statistics->updateInputFeedback(feedback);
    // One millisecond short of five seconds since the first commit, so no block may be logged. The
    // flush makes sure that a block still under way would be seen.
    f.step_at(104999);
    log.flush();
    EXPECT_TRUE(log.matching("Statistics (debug info:").empty());
    f.step_at(105000);
    ASSERT_TRUE(log.wait_for(" Statistics (debug info: true):"));
    const std::vector<std::string> blocks = log.matching(" Statistics (debug info: true):");
    ASSERT_EQ(blocks.size(), 1u);
    const std::string& block = blocks.front();
    // Recovered packets are shares of the lost ones, not of the total: 4 of 10 is 40% and 1 of 10
    // is 10%. The losses are shares of the total, 10 of 200 and 20 of 250. Lines without samples
    // print 0 for every share. The interval of 16 comes from the fixture's step of 0.016 s.
    for (const char* line : {
             "\n Interval (for last 1 sec): 16 - 16\n",
             "\n V-packets (all time): T: 200 | L: 10 (5.000%) | R: 4 + 1 = 5 (40.000% + 10.000% = 50.000%)\n",
             "\n VaR-Packets (all time): T: 250 | L: 20 (8.000%)\n",
             "\n Inputs feedback (for last 5 sec): TM: 40 | LM: 4 (10.00%) | ROM: 0 (0.00%) | TE: 0 | LE: 0 (0.00%)\n",
             "\n Frames (for last 5 sec) T: 0 | WL: 0 (0.00%) | WVL: 0 (0.00%) | NC: 0 (0.00%) | RI: 0 (0.00%) | F: 0 "
             "(0.00%)\n",
         }) {
        EXPECT_NE(block.find(line), std::string::npos) << line << "\nin:" << block;
    }
    // Matched without a line end, unlike the lines above, so text may follow it on the same line.
    EXPECT_NE(block.find("\n A-packets (for last 5 sec): T: 50 | L: 5 (10.00%) | RO: 0 (0.00%)"), std::string::npos)
        << block;
}

TEST(PlayerStatisticsCommit, WindowsEmptyWhenTheStreamStalls)
{
    StatisticsFixture f;
    LogCapture log(KR_LOG_INFO);
    f.step_at(100000);
    f.statistics->updateVideoPacketCounters(1000000, 10, 0, 0, 0, 10, 0);
    f.step_at(100500);
    f.statistics->updateVideoPacketCounters(1000000, 20, 0, 0, 0, 20, 0);
    f.step_at(101000);
    EXPECT_GT(f.statistics->per_second().video_bitrate_mbps, 0.0f);
    // Nothing arrives for the next ten seconds.
    f.step_at(106000);
    f.step_at(111000);
    EXPECT_EQ(f.statistics->per_second().video_bitrate_mbps, 0.0f);
    EXPECT_EQ(f.statistics->windows().video_packets.sum(), 0u);
    ASSERT_TRUE(log.wait_for(" Bitrate (for last 5 sec): V: 0.000 Mb/s - 0.000 Mb/s"));
}

TEST(StatisticsClocksTest, WallClockCountsFrom1601)
{
    const uint64_t since_1601 = StatisticsClocks::system().wall_ms_since_1601();
    const auto unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // Subtracting the milliseconds between 1601 and 1970 gives Unix time. The two clocks are read
    // one after the other, hence the tolerance of 5 s.
    EXPECT_NEAR(static_cast<double>(since_1601 - 11644473600000ULL), static_cast<double>(unix_ms), 5000.0);
}

}  // namespace
