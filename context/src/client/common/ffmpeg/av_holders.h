#pragma once
// Owning holders of the codec library's objects: each frees its object with the library's own
// release function, so a decoder's members say who owns what and nothing leaks on early returns.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

struct av_codec_context_deleter {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
using av_codec_context_ptr = std::unique_ptr<AVCodecContext, av_codec_context_deleter>;

struct av_frame_deleter {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
using av_frame_ptr = std::unique_ptr<AVFrame, av_frame_deleter>;

struct av_packet_deleter {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
using av_packet_ptr = std::unique_ptr<AVPacket, av_packet_deleter>;
