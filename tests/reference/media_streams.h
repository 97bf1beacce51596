#pragma once
// Encoded test streams made with the codec library's own encoders (libx264, the native AAC
// encoder), for the decoder tests and benchmarks: nothing is read from sample files.

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kr_media_test {

using encoded_units = std::vector<std::vector<uint8_t>>;

// What the pictures show: the test pattern (a gradient whose exact samples the decoder tests
// check), or the demo picture a person watches.
enum class test_picture { pattern, demo };

struct h264_stream_options {
    int width = 64;
    int height = 48;
    int frames = 3;
    AVPixelFormat pixel_format = AV_PIX_FMT_YUV420P;  // also YUV422P, YUV444P
    bool full_range = false;
    bool lossless = false;  // every decoded sample equals test_picture_sample
    int slices = 1;
    int64_t bit_rate = 0;  // 0: constant quality
    int frame_rate = 30;
    int key_frame_interval = 0;  // an IDR picture every this many pictures; 0: only the first
    test_picture picture = test_picture::pattern;
    int noise = 0;  // amplitude of pseudo-random noise over the pattern (0: the exact test picture)
    int encoder_threads = 1;
    const char* preset = "ultrafast";
};

// One Annex B access unit per picture; the first is an IDR picture with the parameter sets, the
// others P pictures. Empty on an encoder failure (the test then fails on it).
encoded_units encode_h264(const h264_stream_options& options);

// The sample value of the test picture number `frame` at (x, y) of a plane (0 luma, 1 and 2
// chroma, in that plane's own coordinates): a gradient that moves from picture to picture.
uint8_t test_picture_sample(int frame, int plane, int x, int y);

// The demo picture number `frame` of a width x height stream at (x, y) of a plane, in that
// plane's own coordinates (4:2:0): a soft gradient background, a ball that bounces across it
// and the picture's number in large digits at the top left, so that a viewer sees the motion
// and every dropped or repeated picture.
uint8_t demo_picture_sample(int frame, int width, int height, int plane, int x, int y);
// The rate at which the demo picture looks clean at 640 x 360 and 30 pictures per second.
constexpr int kDemoBitRateKbit = 2500;

struct aac_stream_options {
    int sample_rate = 48000;
    int channels = 2;
    int frames = 4;        // AAC frames of 1024 samples
    double amplitude = 0.5;  // of the sine, full scale 1.0
};

// One ADTS frame (header and raw AAC-LC block) per element. Empty on an encoder failure.
encoded_units encode_aac_adts(const aac_stream_options& options);

}  // namespace kr_media_test
