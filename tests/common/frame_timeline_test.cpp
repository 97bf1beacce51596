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

TEST(FrameTimelineTest, PicturesAreAttributedToTheNewestDecodedFrame)
{
    frame_timeline timeline(16);
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        timeline.mark(frame_stage::arrived, frame, 100 * frame);
        timeline.mark(frame_stage::assembled, frame, 100 * frame + 1);
        timeline.mark(frame_stage::handed, frame, 100 * frame + 2);
    }
    timeline.picture_presented();  // nothing converted yet: nothing to present
    timeline.picture_decoded(1);
    timeline.picture_converted();
    timeline.picture_presented();
    // Frame 3's picture replaces frame 2's before the player thread takes it: 2 is never shown.
    timeline.picture_decoded(2);
    timeline.picture_decoded(3);
    timeline.picture_converted();
    timeline.picture_converted();  // the same picture again is not a new conversion
    timeline.picture_presented();
    timeline.picture_presented();  // a redraw of it presents no frame

    const std::vector<frame_times> frames = timeline.times();
    ASSERT_EQ(frames.size(), 3u);
    const struct {
        uint32_t frame_id;
        bool decoded, converted, presented;
    } cases[] = {{1, true, true, true}, {2, true, false, false}, {3, true, true, true}};
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.frame_id);
        const frame_times* frame = find(frames, expected.frame_id);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ((*frame)[frame_stage::arrived], 100u * expected.frame_id);
        EXPECT_EQ((*frame)[frame_stage::handed], 100u * expected.frame_id + 2);
        EXPECT_EQ((*frame)[frame_stage::decoded] != 0, expected.decoded);
        EXPECT_EQ((*frame)[frame_stage::converted] != 0, expected.converted);
        EXPECT_EQ((*frame)[frame_stage::presented] != 0, expected.presented);
        if (expected.presented) {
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
        timeline.picture_converted();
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
