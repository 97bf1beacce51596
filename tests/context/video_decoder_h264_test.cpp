/*
 * Encodes short streams with known pictures, feeds them unit by unit to the software H.264 decoder
 * and compares what comes out with the picture that was drawn. Decoding and handing out are
 * separate steps: a decode fills a slot, get_frame hands out the latest picture and marks it as
 * seen, and get_frame_info only describes it. Tests that depend on settings put them in place
 * before they build the decoder, and read the outcome from its codec context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/video/decoding/ffmpeg/video_decoder_h264.h"
#include "environment_system/environment_system.h"
#include "log_capture.h"
#include "media_streams.h"
#include "scoped_setting.h"
#include "video_test_support.h"

namespace {

using kr_media_test::encode_h264;
using kr_media_test::encoded_units;
using kr_media_test::h264_stream_options;

// The decoder's codec context, open to the test: the settings it was given are the behaviour.
class inspectable_h264_decoder : public video_decoder_h264 {
public:
    using video_decoder_av::codec_context;
};

// Lossless coding lets the tests ask for exact samples; with a lossy stream a comparison would
// need a tolerance. The picture size is left at the default of the options, which the tests see as
// 64 x 48.
encoded_units lossless_stream(AVPixelFormat pixel_format, int frames, bool full_range = false)
{
    h264_stream_options options;
    options.pixel_format = pixel_format;
    options.frames = frames;
    options.full_range = full_range;
    options.lossless = true;
    return encode_h264(options);
}

// Each chroma layout decodes to its colour-space format, and the planes read through the
// reported line sizes give back the encoded picture exactly.
TEST(VideoDecoderH264, ChromaLayoutsDecodeWithTheirFormatAndLineSizes)
{
    // The shifts say how far chroma is reduced against luma. For 64 x 48, shifts of 1 and 1 give
    // chroma planes of 32 x 24, 1 and 0 give 32 x 48, and 0 and 0 keep the full size. 4:4:4 has no
    // colour-space format here and is reported as unsupported, yet its planes must still be right.
    struct Case {
        const char* name;
        AVPixelFormat pixel_format;
        bool full_range;
        int format;
        int chroma_shift_x, chroma_shift_y;
        const char* detection;
    } cases[] = {
        {"4:2:0", AV_PIX_FMT_YUV420P, false, CSF_YUV420, 1, 1, "Detected pixel format: YUV420P"},
        {"4:2:2", AV_PIX_FMT_YUV422P, false, CSF_YUV422, 1, 0, "Detected pixel format: YUV422P"},
        {"4:2:0 full range", AV_PIX_FMT_YUV420P, true, CSF_YUV420, 1, 1, "Detected pixel format: YUV420P FullRange"},
        {"4:4:4", AV_PIX_FMT_YUV444P, false, CSF_UNSUPPORTED, 0, 0, "Detected pixel format: UNSUPPORTED("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const encoded_units stream = lossless_stream(c.pixel_format, 3, c.full_range);
        // Guards the indexing by frame below: a failed or short encode stops the test here.
        ASSERT_EQ(stream.size(), 3u);
        // Capture starts before the decoder exists, so nothing it logs is missed.
        LogCapture capture;
        video_decoder_h264 decoder;
        EXPECT_EQ(decoder.type(), KR_DECODER_SOFTWARE);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(decode_unit(decoder, stream[frame]), abstract_video_decoder::kPictureReady) << frame;
            uint8_t* planes[kr_video_plane_count] = {};
            kr_video_frame_info info{};
            // True means that this picture had not been handed out before, which holds here
            // because each decode is followed by one get_frame.
            EXPECT_TRUE(decoder.get_frame(planes, &info));
            EXPECT_EQ(info.width, 64);
            EXPECT_EQ(info.height, 48);
            EXPECT_EQ(info.format, c.format);
            EXPECT_TRUE(shows_test_picture(planes, info, frame, c.chroma_shift_x, c.chroma_shift_y)) << frame;
        }
        EXPECT_NE(decoder.profile(), 0);
        capture.flush();
        EXPECT_FALSE(capture.matching(c.detection).empty());
    }
}

// A stream that switches from 4:2:0 to 4:2:2 is detected once at the switch.
TEST(VideoDecoderH264, PixelFormatSwitchIsDetectedOnce)
{
    const encoded_units first = lossless_stream(AV_PIX_FMT_YUV420P, 2);
    const encoded_units second = lossless_stream(AV_PIX_FMT_YUV422P, 2);
    ASSERT_EQ(first.size() + second.size(), 4u);
    LogCapture capture;
    video_decoder_h264 decoder;
    std::vector<int> formats;
    // Both streams go through the same decoder without a reset, so the change of layout arrives in
    // the middle of decoding.
    for (const encoded_units* stream : {&first, &second}) {
        for (const std::vector<uint8_t>& unit : *stream) {
            ASSERT_EQ(decode_unit(decoder, unit), abstract_video_decoder::kPictureReady);
            kr_video_frame_info info{};
            decoder.get_frame_info(&info);
            formats.push_back(info.format);
        }
    }
    EXPECT_EQ(formats, (std::vector<int>{CSF_YUV420, CSF_YUV420, CSF_YUV422, CSF_YUV422}));
    capture.flush();
    // Two pictures of each layout were decoded, so a count of 1 shows that the line comes with the
    // change and not with each picture.
    EXPECT_EQ(capture.matching("Detected pixel format: YUV420P").size(), 1u);
    EXPECT_EQ(capture.matching("Detected pixel format: YUV422P").size(), 1u);
}

TEST(VideoDecoderH264, DecodingNeverPicksTheShownOrTheLatestSlot)
{
    // There are three slots, and the expected one is the lowest that is neither shown nor latest.
    // With 0 shown and 2 latest that is 1; with both at 1 it is 0. Two slots at most are taken, so
    // one is always left.
    struct Case {
        int shown, latest, next;
    } cases[] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {2, 1, 0}, {1, 1, 0}, {0, 0, 1}, {2, 2, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(video_decoder_av::next_decode_slot(c.shown, c.latest), c.next) << c.shown << " " << c.latest;
}

// A picture handed out stays intact while later units are decoded; a second get_frame without a
// decode in between hands out the same picture again as not new; get_frame_info hands out nothing.
TEST(VideoDecoderH264, HandedOutPictureSurvivesLaterDecodes)
{
    const encoded_units stream = lossless_stream(AV_PIX_FMT_YUV420P, 5);
    ASSERT_EQ(stream.size(), 5u);
    video_decoder_h264 decoder;

    kr_video_frame_info info{};
    decoder.get_frame_info(&info);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_EQ(info.format, CSF_UNSUPPORTED);
    // Even before the first decode the state counts as new. That is why the first get_frame below
    // returns true with empty planes and the second returns false.
    EXPECT_EQ(info.new_picture, 1);
    uint8_t* nothing_yet[kr_video_plane_count] = {};
    EXPECT_TRUE(decoder.get_frame(nothing_yet, &info));  // no picture: empty planes, no crash
    EXPECT_EQ(nothing_yet[0], nullptr);
    EXPECT_FALSE(decoder.get_frame(nothing_yet, &info));

    ASSERT_EQ(decode_unit(decoder, stream[0]), abstract_video_decoder::kPictureReady);
    uint8_t* held[kr_video_plane_count] = {};
    kr_video_frame_info held_info{};
    ASSERT_TRUE(decoder.get_frame(held, &held_info));

    uint8_t* again[kr_video_plane_count] = {};
    EXPECT_FALSE(decoder.get_frame(again, &info));
    EXPECT_EQ(info.new_picture, 0);
    // Compares the plane pointers, not the samples: the same slot must be handed out again.
    EXPECT_EQ(std::memcmp(again, held, sizeof held), 0);

    // Three decodes are more than the two slots besides the held one, so a decoder that simply
    // went round all three would overwrite the held picture here.
    for (int frame = 1; frame < 4; ++frame)
        ASSERT_EQ(decode_unit(decoder, stream[frame]), abstract_video_decoder::kPictureReady);
    EXPECT_TRUE(shows_test_picture(held, held_info, 0, 1, 1));

    decoder.get_frame_info(&info);
    EXPECT_EQ(info.new_picture, 1);
    uint8_t* newest[kr_video_plane_count] = {};
    // Pictures 1 and 2 were never fetched. Only the latest, 3, is handed out, and from here on
    // held may be overwritten.
    EXPECT_TRUE(decoder.get_frame(newest, &info));
    EXPECT_TRUE(shows_test_picture(newest, info, 3, 1, 1));

    // The slot shown before is free again; the newest picture stays intact.
    ASSERT_EQ(decode_unit(decoder, stream[4]), abstract_video_decoder::kPictureReady);
    EXPECT_TRUE(shows_test_picture(newest, info, 3, 1, 1));
}

// The loop filter follows the client quality; the flag settings replace the context's flags
// whole, before the loop-filter flag is added.
TEST(VideoDecoderH264, ContextSettingsFollowTheSettingsStore)
{
    // Expected when a flag setting is 0, which leaves the defaults in force. Any other value
    // stands in for the whole set, so the row with quality 6 and AV_CODEC_FLAG_GRAY expects no
    // low-delay flag, only gray plus the loop filter.
    constexpr int kDefaultFlags = AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT | AV_CODEC_FLAG_TRUNCATED;
    constexpr int kDefaultFlags2 = AV_CODEC_FLAG2_FAST | AV_CODEC_FLAG2_CHUNKS | AV_CODEC_FLAG2_SHOW_ALL;
    struct Case {
        int quality, flags_setting, flags2_setting;
        AVDiscard skip_loop_filter;
        int flags, flags2;
    } cases[] = {
        {1, 0, 0, AVDISCARD_ALL, kDefaultFlags, kDefaultFlags2},
        {2, 0, 0, AVDISCARD_NONKEY, kDefaultFlags, kDefaultFlags2},
        {3, 0, 0, AVDISCARD_NONINTRA, kDefaultFlags, kDefaultFlags2},
        {4, 0, 0, AVDISCARD_BIDIR, kDefaultFlags, kDefaultFlags2},
        {5, 0, 0, AVDISCARD_NONREF, kDefaultFlags, kDefaultFlags2},
        {6, 0, 0, AVDISCARD_DEFAULT, kDefaultFlags | AV_CODEC_FLAG_LOOP_FILTER, kDefaultFlags2},
        {9, 0, 0, AVDISCARD_DEFAULT, kDefaultFlags | AV_CODEC_FLAG_LOOP_FILTER, kDefaultFlags2},
        {6, AV_CODEC_FLAG_GRAY, 0, AVDISCARD_DEFAULT, AV_CODEC_FLAG_GRAY | AV_CODEC_FLAG_LOOP_FILTER, kDefaultFlags2},
        {3, AV_CODEC_FLAG_GRAY, AV_CODEC_FLAG2_FAST, AVDISCARD_NONINTRA, AV_CODEC_FLAG_GRAY, AV_CODEC_FLAG2_FAST},
    };
    const encoded_units stream = lossless_stream(AV_PIX_FMT_YUV420P, 1);
    ASSERT_EQ(stream.size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "quality " << c.quality << " flags " << c.flags_setting);
        // The settings are declared before the decoder, so they are in force when it is built and
        // outlive it within each round.
        kr_test::ScopedSetting quality(KR_ENV_VIDEO_CLIENT_QUALITY, c.quality);
        kr_test::ScopedSetting flags(KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS, c.flags_setting);
        kr_test::ScopedSetting flags2(KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS2, c.flags2_setting);
        inspectable_h264_decoder decoder;
        // The context is looked at after a unit has been decoded, so the values checked are ones
        // that decoding has run with.
        EXPECT_EQ(decode_unit(decoder, stream[0]), abstract_video_decoder::kPictureReady);
        const AVCodecContext* context = decoder.codec_context();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->skip_loop_filter, c.skip_loop_filter);
        EXPECT_EQ(context->flags, c.flags);
        EXPECT_EQ(context->flags2, c.flags2);
    }
}

// Slice threads from KR_VIDEO_SLICES and the processor count; 0 and one processor mean no
// threading at all (a thread count of 1, not the library's automatic 0).
TEST(VideoDecoderH264, SliceThreadsFollowTheSetting)
{
    // A setting of -1 takes the processor count, so 8 processors give 8 threads. A positive
    // setting is used as it is, even above the processor count: 16 stays 16 on 2 processors.
    struct Case {
        int setting;
        unsigned processors;
        slice_threading expected;
    } cases[] = {
        {-1, 8, {FF_THREAD_SLICE, 8}}, {-1, 1, {0, 1}}, {0, 8, {0, 1}}, {3, 8, {FF_THREAD_SLICE, 3}},
        {16, 2, {FF_THREAD_SLICE, 16}},
    };
    for (const Case& c : cases) {
        const slice_threading threading = choose_slice_threading(c.setting, c.processors);
        EXPECT_EQ(threading.thread_type, c.expected.thread_type) << c.setting << " " << c.processors;
        EXPECT_EQ(threading.thread_count, c.expected.thread_count) << c.setting << " " << c.processors;
    }

    h264_stream_options options;
    options.slices = 4;
    const encoded_units stream = encode_h264(options);
    ASSERT_FALSE(stream.empty());
    // The pictures have four slices but the setting is 3, so the thread count checked below can
    // only come from the setting. As it is positive, the result does not depend on the machine
    // that runs the test.
    kr_test::ScopedSetting slices(KR_ENV_VIDEO_SLICES, 3);
    inspectable_h264_decoder decoder;
    EXPECT_EQ(decode_unit(decoder, stream[0]), abstract_video_decoder::kPictureReady);
    // The library fills in this field itself, so it shows that slice threading is really active
    // and was not merely asked for.
    EXPECT_EQ(decoder.codec_context()->active_thread_type, FF_THREAD_SLICE);
    EXPECT_EQ(decoder.codec_context()->thread_count, 3);
}

// Junk gives kDecodeFailed and leaves the decoder usable for the next unit, at the stream's
// start as well as in its middle.
TEST(VideoDecoderH264, JunkUnitFailsAndTheNextOneDecodes)
{
    std::vector<uint8_t> noise(300);
    // A fixed seed makes the noise the same in every run. The unsigned arithmetic wraps by
    // definition, and the top byte of the state is the one used.
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(0x80 | (state >> 24));  // never a zero byte: no start code in it
    }
    const struct Case {
        const char* name;
        std::vector<uint8_t> unit;
    } cases[] = {
        {"noise", noise},
        {"empty", {}},
        {"lone start code", {0, 0, 0, 1}},
    };
    const encoded_units stream = lossless_stream(AV_PIX_FMT_YUV420P, 2);
    ASSERT_EQ(stream.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video_decoder_h264 decoder;
        // The first failure comes before the decoder has seen any stream, the second between two
        // pictures of it. Each is followed by a valid unit that must decode.
        EXPECT_EQ(decoder.decode(c.unit.data(), uint32_t(c.unit.size())), abstract_video_decoder::kDecodeFailed);
        ASSERT_EQ(decode_unit(decoder, stream[0]), abstract_video_decoder::kPictureReady);
        EXPECT_EQ(decoder.decode(c.unit.data(), uint32_t(c.unit.size())), abstract_video_decoder::kDecodeFailed);
        ASSERT_EQ(decode_unit(decoder, stream[1]), abstract_video_decoder::kPictureReady);
        uint8_t* planes[kr_video_plane_count] = {};
        kr_video_frame_info info{};
        decoder.get_frame(planes, &info);
        // The match with picture 1 is exact, so the junk between the two units left no trace in
        // the decoded samples.
        EXPECT_TRUE(shows_test_picture(planes, info, 1, 1, 1));
    }
}

}  // namespace
