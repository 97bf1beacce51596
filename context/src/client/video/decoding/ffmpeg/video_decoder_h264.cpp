/*
 * Decodes H.264 in memory and hands each picture on with a colour-space format derived from the
 * context's pixel format. The codec is opened through decode_internal when a unit arrives and no
 * decoder is set up yet, not at construction. The format is detected again when the pixel format
 * changes and kept in between. Publishing comes last, since the player thread may take the picture
 * from then on.
 */
#include "client/video/decoding/ffmpeg/video_decoder_h264.h"

#include "environment_system/environment_system.h"
#include "logger/logger.h"

namespace {

// A size and format to start with; the stream's parameter sets bring the real ones.
constexpr int kInitialSize = 16;
constexpr int kContextFlags2 = AV_CODEC_FLAG2_FAST | AV_CODEC_FLAG2_CHUNKS | AV_CODEC_FLAG2_SHOW_ALL;

}  // namespace

// Each step up filters more pictures: 2 deblocks key frames alone, while 5 leaves out just the
// pictures no other picture refers to. Values outside 1 to 5, such as 0 or 6, take the library's
// default and also set the flag.
loop_filter_setting loop_filter_for_quality(int client_quality)
{
    switch (client_quality) {
    case 1: return {AVDISCARD_ALL, false};
    case 2: return {AVDISCARD_NONKEY, false};
    case 3: return {AVDISCARD_NONINTRA, false};
    case 4: return {AVDISCARD_BIDIR, false};
    case 5: return {AVDISCARD_NONREF, false};
    default: return {AVDISCARD_DEFAULT, true};
    }
}

video_decoder_h264::~video_decoder_h264()
{
    // The base destructor can no longer reach this override, so the call has to be made here.
    deinitialize();
}

bool video_decoder_h264::initialize()
{
    if (initialized_)
        return true;
    if (!video_decoder_av::initialize())
        return false;

    KR_LOG(KR_LOG_INFO, "Codec begin initialization");
    AVCodecContext* context = codec_context();
    context->width = kInitialSize;
    context->height = kInitialSize;
    context->pix_fmt = AV_PIX_FMT_NONE;
    context->flags2 = kContextFlags2;
    // Runs after the default flags2 so that a setting can replace it, and before the loop filter
    // flag, which is then added to whatever flags the setting left.
    apply_flag_settings();

    const int quality = environment_system::get_int(KR_ENV_VIDEO_CLIENT_QUALITY);
    const loop_filter_setting loop_filter = loop_filter_for_quality(quality);
    context->skip_loop_filter = loop_filter.skip_loop_filter;
    if (loop_filter.loop_filter_flag)
        context->flags |= AV_CODEC_FLAG_LOOP_FILTER;
    KR_LOG(KR_LOG_INFO, "KR_VIDEO_CLIENT_QUALITY = %d, set skip_loop_filter = %d", quality,
           static_cast<int>(loop_filter.skip_loop_filter));

    if (avcodec_open2(context, codec(), nullptr) < 0) {
        KR_LOG(KR_LOG_ERROR, "Codec hasn't been opened");
        // The base version is called directly: this class's own returns at once while initialized_
        // is false and would leave the context allocated.
        video_decoder_av::deinitialize();
        return false;
    }
    initialized_ = true;
    KR_LOG(KR_LOG_INFO, "Codec initialization successful");
    return true;
}

bool video_decoder_h264::deinitialize()
{
    if (!initialized_)
        return true;
    KR_LOG(KR_LOG_INFO, "Codec begin deinitialization");
    video_decoder_av::deinitialize();  // freeing the context closes the codec
    initialized_ = false;
    KR_LOG(KR_LOG_INFO, "Codec deinitialization successful");
    return true;
}

int video_decoder_h264::decode(const uint8_t* data, uint32_t size)
{
    decoded_picture picture;
    if (decode_internal(data, size, false, &picture) != kPictureReady)
        return kDecodeFailed;

    AVCodecContext* context = codec_context();
    if (context->pix_fmt != last_pixel_format_) {
        last_pixel_format_ = context->pix_fmt;
        color_space_format_ = detect_color_space_format();
    }
    picture.info.format = color_space_format_;
    publish(picture);
    return kPictureReady;
}

int video_decoder_h264::detect_color_space_format()
{
    AVCodecContext* context = codec_context();
    switch (context->pix_fmt) {
    case AV_PIX_FMT_YUV420P:
        KR_LOG(KR_LOG_INFO, "Detected pixel format: YUV420P");
        return CSF_YUV420;
    case AV_PIX_FMT_YUV422P:
        KR_LOG(KR_LOG_INFO, "Detected pixel format: YUV422P");
        return CSF_YUV422;
    case AV_PIX_FMT_YUVJ420P:
        // The full-range variant has the same planes; the range travels in the context. The
        // context keeps its pixel format: rewritten to the plain one, this library takes every
        // reference picture for a mismatch and fails each picture up to the next IDR picture.
        KR_LOG(KR_LOG_INFO, "Detected pixel format: YUV420P FullRange");
        context->color_range = AVCOL_RANGE_JPEG;
        return CSF_YUV420;
    default:
        KR_LOG(KR_LOG_ERROR, "Detected pixel format: UNSUPPORTED(%d)", static_cast<int>(context->pix_fmt));
        return CSF_UNSUPPORTED;
    }
}
