// The frame timeline: what each stage records for which frame, how pictures (which carry no
// frame id) are attributed through conversion and present, how an old slot is taken over, the
// file round trip, and reads while the stages write.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media_timeline/frame_timeline.h"
#include "temp_folder.h"

namespace {

using kr_media::frame_stage;
using kr_media::frame_timeline;
using kr_media::frame_times;

const frame_times* find(const std::vector<frame_times>& frames, uint32_t frame_id)
{
    for (const frame_times& frame : frames)
        if (frame.frame_id == frame_id)
            return &frame;
    return nullptr;
}

TEST(FrameTimelineTest, AConversionIsTheFrameWhosePictureWasNewestWhenItWasTaken)
{
    frame_timeline timeline(16);
    for (uint32_t frame = 1; frame <= 5; ++frame) {
        timeline.mark(frame_stage::arrived, frame, 100 * frame);
        timeline.mark(frame_stage::handed, frame, 100 * frame + 2);
    }
    timeline.picture_presented();  // nothing converted yet: nothing to present
    timeline.picture_converted(1);  // nor any picture decoded
    timeline.picture_decoded(1, 1000);
    timeline.picture_converted(1001);
    timeline.picture_presented();
    // Frame 2's picture is taken at 2001; frame 3's is decoded while that conversion runs.
    timeline.picture_decoded(2, 2000);
    timeline.picture_decoded(3, 2500);
    timeline.picture_converted(2001);
    timeline.picture_presented();
    timeline.picture_converted(3001);
    timeline.picture_converted(3002);  // the same picture again is not a new conversion
    timeline.picture_presented();
    timeline.picture_presented();  // a redraw of it presents no frame
    // Frame 5's picture replaces frame 4's before the player thread takes it: 4 is never shown.
    timeline.picture_decoded(4, 4000);
    timeline.picture_decoded(5, 4500);
    timeline.picture_converted(5001);
    timeline.picture_presented();

    const std::vector<frame_times> frames = timeline.times();
    ASSERT_EQ(frames.size(), 5u);
    const struct {
        uint32_t frame_id;
        uint64_t decoded;
        bool shown;
    } cases[] = {{1, 1000, true}, {2, 2000, true}, {3, 2500, true}, {4, 4000, false}, {5, 4500, true}};
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.frame_id);
        const frame_times* frame = find(frames, expected.frame_id);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ((*frame)[frame_stage::arrived], 100u * expected.frame_id);
        EXPECT_EQ((*frame)[frame_stage::handed], 100u * expected.frame_id + 2);
        EXPECT_EQ((*frame)[frame_stage::decoded], expected.decoded);
        EXPECT_EQ((*frame)[frame_stage::converted] != 0, expected.shown);
        EXPECT_EQ((*frame)[frame_stage::presented] != 0, expected.shown);
        if (expected.shown) {
            EXPECT_LE((*frame)[frame_stage::converted], (*frame)[frame_stage::presented]);
        }
    }
}

TEST(FrameTimelineTest, ANewerFrameTakesOverTheSlotWithNoStageOfTheOldOne)
{
    frame_timeline timeline(4);
    timeline.mark(frame_stage::arrived, 0, 10);  // frame 0 is a frame, not an empty slot
    timeline.mark(frame_stage::presented, 0, 90);
    timeline.mark(frame_stage::arrived, 4, 50);

    const std::vector<frame_times> frames = timeline.times();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame_id, 4u);
    EXPECT_EQ(frames[0][frame_stage::arrived], 50u);
    EXPECT_EQ(frames[0][frame_stage::presented], 0u);
}

TEST(FrameTimelineTest, TheFileReadsBackAsRecordedAndAMalformedOneAsNothing)
{
    TempFolder folder;
    frame_timeline timeline(8);
    timeline.mark(frame_stage::arrived, 7, 1000);
    timeline.mark(frame_stage::decoded, 7, 3000);
    timeline.mark(frame_stage::arrived, 4000000000u, 2000);
    const std::string path = folder.path() + "/timeline.txt";
    ASSERT_TRUE(timeline.write(path));

    const std::vector<frame_times> read = frame_timeline::read(path);
    const std::vector<frame_times> recorded = timeline.times();
    ASSERT_EQ(read.size(), recorded.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].frame_id, recorded[i].frame_id);
        EXPECT_EQ(read[i].at, recorded[i].at);
    }

    for (const char* bad : {"", "frame_id arrived\n", "frame_id arrived assembled handed decoded converted presented\n1 2 3\n",
                            "frame_id arrived assembled handed decoded converted presented\n1 2 3 4 5 6 7 8\n"})
        EXPECT_TRUE(frame_timeline::read(folder.write_file("bad.txt", bad)).empty()) << bad;
    EXPECT_TRUE(frame_timeline::read(folder.path() + "/missing.txt").empty());
}

// The stages of a frame follow each other across threads, and the timeline may be read while
// they write (ThreadSanitizer checks the access).
TEST(FrameTimelineTest, StagesOnTheirOwnThreadsWhileTheTimelineIsRead)
{
    constexpr uint32_t kFrames = 2000;
    frame_timeline timeline(1024);
    std::atomic<uint32_t> assembled{0};
    std::atomic<uint32_t> decoded{0};
    std::thread network([&] {
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            // As in the client, the network side runs only a few frames ahead of the decoder.
            while (frame > decoded.load(std::memory_order_acquire) + 8)
                std::this_thread::yield();
            timeline.mark(frame_stage::arrived, frame);
            timeline.mark(frame_stage::assembled, frame);
            assembled.store(frame, std::memory_order_release);
        }
    });
    std::thread decoder([&] {
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            while (assembled.load(std::memory_order_acquire) < frame)
                std::this_thread::yield();
            timeline.mark(frame_stage::handed, frame);
            timeline.picture_decoded(frame);
            decoded.store(frame, std::memory_order_release);
        }
    });
    while (decoded.load(std::memory_order_acquire) < kFrames) {
        timeline.picture_converted(frame_timeline::now_ns());
        timeline.picture_presented();
        EXPECT_LE(timeline.times().size(), 1024u);
    }
    network.join();
    decoder.join();

    const std::vector<frame_times> frames = timeline.times();
    ASSERT_EQ(frames.size(), 1024u);  // the newest frames, one per slot
    EXPECT_EQ(frames.back().frame_id, kFrames);
    for (const frame_times& frame : frames) {
        EXPECT_LE(frame[frame_stage::arrived], frame[frame_stage::assembled]);
        EXPECT_LE(frame[frame_stage::assembled], frame[frame_stage::handed]);
        EXPECT_LE(frame[frame_stage::handed], frame[frame_stage::decoded]);
    }
}

}  // namespace
