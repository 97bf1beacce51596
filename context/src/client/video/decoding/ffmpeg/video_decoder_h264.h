#pragma once
// The software H.264 decoder (decoder type 1): the codec library decodes into memory, and each
// picture is described by the colour-space format of its pixel format.
//
// Threads: as abstract_video_decoder.

#include "client/video/decoding/ffmpeg/video_decoder_av.h"

// How the deblocking loop filter follows KR_VIDEO_CLIENT_QUALITY (1 fastest to 6 best).
struct loop_filter_setting {
    AVDiscard skip_loop_filter;
    bool loop_filter_flag;  // AV_CODEC_FLAG_LOOP_FILTER added to the context's flags
};
loop_filter_setting loop_filter_for_quality(int client_quality);

class video_decoder_h264 : public video_decoder_av {
public:
    video_decoder_h264() = default;
    ~video_decoder_h264() override;

    int decode(const uint8_t* data, uint32_t size) override;
    int type() const override { return KR_DECODER_SOFTWARE; }

protected:
    bool initialize() override;
    bool deinitialize() override;

private:
    // Called when the context's pixel format changed; logs the detection.
    int detect_color_space_format();

    int last_pixel_format_ = AV_PIX_FMT_NONE;  // decode thread
    int color_space_format_ = CSF_UNSUPPORTED;  // decode thread
};
