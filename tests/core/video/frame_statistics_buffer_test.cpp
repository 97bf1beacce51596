// The ring of per-frame statistics between the decode thread and the player thread.

#include <gtest/gtest.h>

#include "log_capture.h"
#include "video/services/frame_statistics_buffer.h"
#include "video_test_support.h"

using video_test::RecordingVideoHost;

TEST(FrameStatisticsBufferTest, FullRingDropsEntriesAndEveryKeptOneArrivesWhole)
{
    LogCapture log;
    frame_statistics_buffer buffer;
    // One record with 100 round-trip samples and 50 of each fraction list.
    std::vector<uint8_t> lists(100 * 8 + 50 * 4 + 50 * 4);
    for (size_t i = 0; i < 100; ++i)
        lists[i * 8] = static_cast<uint8_t>(i + 1);  // sample i is i + 1 µs
    video_frame_view record;
    record.header.samples_bytes = 800;
    record.header.fractions_bytes = 200;
    record.header.data_fractions_bytes = 200;
    record.samples = lists.data();
    record.fractions = lists.data() + 800;
    record.data_fractions = lists.data() + 1000;

    const uint32_t entry = 4 + 8 + video_frame_statistics::kWireSize + 1200;
    const size_t fitting = (frame_statistics_buffer::kRingBytes - 1) / entry;
    for (size_t i = 0; i < fitting + 3; ++i) {
        video_frame_statistics frame;
        frame.t0 = 1000 + i;
        frame.server_delay = 7;
        frame.megabits_received = 1.5f;
        buffer.add_frame_statistics(frame, record);
    }
    log.flush();
    EXPECT_EQ(log.matching("Throw frame statistics, buffer is full!").size(), 3u);

    RecordingVideoHost host;
    EXPECT_TRUE(buffer.fill_player_statistics(host, 5000));
    ASSERT_EQ(host.entries.size(), fitting);
    for (size_t i = 0; i < fitting; ++i) {
        EXPECT_EQ(host.entries[i].frame.t0, 1000 + i);
        EXPECT_EQ(host.entries[i].frame.server_delay, 7);
        EXPECT_EQ(host.entries[i].frame.megabits_received, 1.5f);
        EXPECT_EQ(host.entries[i].samples, 100u);
        EXPECT_EQ(host.entries[i].fractions, 50u);
        EXPECT_EQ(host.entries[i].data_fractions, 50u);
    }
    EXPECT_EQ(host.first_samples.at(99), 100);
    // Drained: the ring takes entries again, and an entry without t0 is no new data.
    buffer.add_frame_statistics(video_frame_statistics{}, video_frame_view{});
    EXPECT_FALSE(buffer.fill_player_statistics(host, 5000));
    EXPECT_EQ(host.entries.size(), fitting + 1);
}
