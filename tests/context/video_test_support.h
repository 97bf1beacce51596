#pragma once
// Helpers of the video decoder tests: feeding encoded units and checking decoded pictures
// against the test pattern they were encoded from.

#include <gtest/gtest.h>

#include <vector>

#include "client/video/decoding/ffmpeg/video_decoder_h264.h"
#include "media_streams.h"

inline int decode_unit(abstract_video_decoder& decoder, const std::vector<uint8_t>& unit)
{
    return decoder.decode(unit.data(), static_cast<uint32_t>(unit.size()));
}

// Whether the planes show test picture `frame` exactly (the stream was encoded losslessly),
// reading each row through the line sizes of the description.
inline ::testing::AssertionResult shows_test_picture(uint8_t* const planes[kr_video_plane_count],
                                                     const kr_video_frame_info& info, int frame, int chroma_shift_x,
                                                     int chroma_shift_y)
{
    for (int plane = 0; plane < 3; ++plane) {
        if (!planes[plane])
            return ::testing::AssertionFailure() << "plane " << plane << " missing";
        const int width = plane == 0 ? info.width : info.width >> chroma_shift_x;
        const int height = plane == 0 ? info.height : info.height >> chroma_shift_y;
        if (info.line_sizes[plane] < width)
            return ::testing::AssertionFailure() << "plane " << plane << " line size " << info.line_sizes[plane];
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int sample = planes[plane][y * info.line_sizes[plane] + x];
                const int expected = kr_media_test::test_picture_sample(frame, plane, x, y);
                if (sample != expected)
                    return ::testing::AssertionFailure() << "plane " << plane << " (" << x << ", " << y << ") is "
                                                         << sample << ", expected " << expected;
            }
        }
    }
    return ::testing::AssertionSuccess();
}
