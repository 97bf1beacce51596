// The demo video that scripts/run plays: at its rate the decoded pictures stay close to what was
// drawn (no blocks), and the ball visibly moves from picture to picture.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/video/decoding/ffmpeg/video_decoder_h264.h"
#include "media_streams.h"

namespace {

using kr_media_test::demo_picture_sample;

constexpr int kWidth = 640, kHeight = 360, kFrames = 60;

// The luma peak signal-to-noise ratio of a decoded picture against the drawn one, in dB.
double luma_psnr(const uint8_t* luma, int line_size, int frame)
{
    double squared = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double error = double(luma[y * line_size + x]) - demo_picture_sample(frame, kWidth, kHeight, 0, x, y);
            squared += error * error;
        }
    const double mean = squared / (double(kWidth) * kHeight);
    return mean == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

TEST(DemoStreamTest, LooksCleanAtItsRateAndTheBallMoves)
{
    kr_media_test::h264_stream_options options;
    options.width = kWidth;
    options.height = kHeight;
    options.frames = kFrames;
    options.frame_rate = 30;
    options.key_frame_interval = 30;
    options.bit_rate = int64_t(kr_media_test::kDemoBitRateKbit) * 1000;
    options.picture = kr_media_test::test_picture::demo;
    const kr_media_test::encoded_units stream = kr_media_test::encode_h264(options);
    ASSERT_EQ(stream.size(), size_t(kFrames));

    video_decoder_h264 decoder;
    double worst = 99.0;
    for (int frame = 0; frame < kFrames; ++frame) {
        ASSERT_EQ(decoder.decode(stream[frame].data(), uint32_t(stream[frame].size())),
                  abstract_video_decoder::kPictureReady)
            << frame;
        uint8_t* planes[kr_video_plane_count] = {};
        kr_video_frame_info info{};
        ASSERT_TRUE(decoder.get_frame(planes, &info));
        ASSERT_EQ(info.width, kWidth);
        worst = std::min(worst, luma_psnr(planes[0], info.line_sizes[0], frame));
    }
    // Blocky pictures (the noisy pattern at 1 Mbit/s) come out near 30 dB.
    EXPECT_GT(worst, 38.0);

    // The ball's centre, where its colour is, moves by several samples a picture.
    auto ball_centre = [](int frame) {
        double sum_x = 0, sum_y = 0, count = 0;
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x)
                if (demo_picture_sample(frame, kWidth, kHeight, 1, x, y) < 80) {
                    sum_x += x;
                    sum_y += y;
                    ++count;
                }
        return std::vector<double>{sum_x / count, sum_y / count};
    };
    const auto first = ball_centre(10), next = ball_centre(11);
    EXPECT_GT(std::hypot(next[0] - first[0], next[1] - first[1]), 2.0);
}

}  // namespace
