#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "client/video/decoding/ffmpeg/video_decoder_h264.h"
#include "media_streams.h"
#include "scoped_setting.h"
#include "video_test_support.h"

namespace {

// The decode thread decodes while the player thread takes pictures, reads the profile and the
// description: every picture handed out is a whole test picture and stays so until the next
// get_frame, however the two threads interleave.
TEST(VideoDecoderThreads, PicturesHandedOutStayIntactWhileDecodingGoesOn)
{
    // No library threads: the library is not built for ThreadSanitizer.
    kr_test::ScopedSetting slices(KR_ENV_VIDEO_SLICES, 0);
    kr_media_test::h264_stream_options options;
    options.frames = 40;  // test picture k shows 16 + 5k at (0, 0): each picture names itself
    options.lossless = true;
    const kr_media_test::encoded_units stream = kr_media_test::encode_h264(options);
    ASSERT_EQ(stream.size(), 40u);

    video_decoder_h264 decoder;
    std::atomic<bool> decoding{true};
    std::atomic<int> failures{0};
    std::thread decode_thread([&] {
        for (int round = 0; round < 5; ++round) {
            for (const std::vector<uint8_t>& unit : stream) {
                if (decode_unit(decoder, unit) != abstract_video_decoder::kPictureReady)
                    ++failures;
            }
        }
        decoding = false;
    });

    int pictures_checked = 0;
    while (decoding) {
        kr_video_frame_info info{};
        decoder.get_frame_info(&info);
        (void)decoder.profile();
        uint8_t* planes[kr_video_plane_count] = {};
        if (!decoder.get_frame(planes, &info) || info.width == 0)
            continue;
        const int frame = (planes[0][0] - 16) / 5;
        EXPECT_TRUE(shows_test_picture(planes, info, frame, 1, 1));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        EXPECT_TRUE(shows_test_picture(planes, info, frame, 1, 1));
        ++pictures_checked;
    }
    decode_thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(pictures_checked, 0);
    EXPECT_EQ(decoder.profile(), 244);  // lossless coding: High 4:4:4 Predictive
}

}  // namespace
