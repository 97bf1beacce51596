// The media path end to end for five seconds of 720p60: the sender streams v4 packets with
// redundancy and the SoundV2 audio, the korvane program (direct launch, headless) assembles,
// decodes, converts and presents. Asserts only that frames were presented and none was
// corrupt; the figures are printed for the log, never checked.

#include <gtest/gtest.h>

#include <cstdio>

#include "media_path_session.h"

namespace {

using kr_media::frame_stage;
using namespace kr_media_path;

TEST(MediaPathSmokeTest, FramesArePresentedAndNoneIsCorrupt)
{
    stream_options options;
    options.width = 1280;
    options.height = 720;
    options.seconds = 5;
    options.bit_rate = 8000000;
    options.encoder_threads = 2;
    const media_stream stream = make_stream(options);
    ASSERT_EQ(stream.video.size(), size_t(options.frame_rate * options.seconds));
    ASSERT_FALSE(stream.audio.empty());

    delivery_options delivery;
    delivery.redundancy = 1;
    const session_result session =
        run_session(stream, delivery, {KR_MEDIA_PATH_CLIENT, KR_MEDIA_PATH_PEERS, KR_MEDIA_PATH_PYTHONPATH});
    ASSERT_EQ(session.failure, "");

    const frame_counts counts = count_frames(session, 1000.0 / options.frame_rate);
    const percentiles latency = stage_latency(session.frames, frame_stage::arrived, frame_stage::presented);
    std::printf("720p60 5 s: CPU %.3f s per s; shown %u of %u, late %u, dropped %u; last packet to present "
                "p50 %.2f ms p99 %.2f ms max %.2f ms\n",
                session.cpu_seconds / session.stream_seconds, counts.shown, counts.sent, counts.late, counts.dropped,
                latency.p50, latency.p99, latency.max);

    EXPECT_GT(counts.shown, 0u);
    // Corrupt: a frame whole at the transport that the decoder could not turn into a picture.
    EXPECT_EQ(counts.decode_failed, 0u);
}

}  // namespace
