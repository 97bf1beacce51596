#include "media_streams.h"

#include "client/common/ffmpeg/av_holders.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace kr_media_test {
namespace {

// An encoder's context with the frame it is fed and the packet it fills.
struct encoder {
    explicit encoder(const AVCodec* codec)
        : context(codec ? avcodec_alloc_context3(codec) : nullptr), frame(av_frame_alloc()), packet(av_packet_alloc())
    {
    }
    bool allocated() const { return context && frame && packet; }

    av_codec_context_ptr context;
    av_frame_ptr frame;
    av_packet_ptr packet;
};

// Sends one frame (null: the end) and appends every packet the encoder gives; false on an error.
bool encode(AVCodecContext* context, const AVFrame* frame, AVPacket* packet, encoded_units* units)
{
    if (avcodec_send_frame(context, frame) < 0)
        return false;
    for (;;) {
        const int result = avcodec_receive_packet(context, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        units->emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
}

void chroma_shift(AVPixelFormat format, int* shift_x, int* shift_y)
{
    *shift_x = format == AV_PIX_FMT_YUV444P ? 0 : 1;
    *shift_y = format == AV_PIX_FMT_YUV420P ? 1 : 0;
}

// The 7-byte ADTS header of an AAC-LC frame without CRC.
std::vector<uint8_t> adts_header(int sample_rate, int channels, size_t payload_size)
{
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    int rate_index = 0;
    while (rate_index < 11 && kRates[rate_index] != sample_rate)
        ++rate_index;
    const size_t length = payload_size + 7;
    const int profile = 1;  // AAC-LC, coded as object type - 1
    return {0xFF,
            0xF1,
            uint8_t((profile << 6) | (rate_index << 2) | ((channels >> 2) & 1)),
            uint8_t(((channels & 3) << 6) | ((length >> 11) & 3)),
            uint8_t((length >> 3) & 0xFF),
            uint8_t(((length & 7) << 5) | 0x1F),
            0xFC};
}

}  // namespace

uint8_t test_picture_sample(int frame, int plane, int x, int y)
{
    if (plane == 0)
        return uint8_t(16 + (x * 3 + y * 2 + frame * 5) % 200);
    return uint8_t(64 + (x * 5 + y * 3 + frame * 7 + plane * 40) % 128);
}

encoded_units encode_h264(const h264_stream_options& options)
{
    encoded_units units;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    encoder h264(codec);
    if (!h264.allocated())
        return {};
    AVCodecContext* context = h264.context.get();
    AVFrame* frame = h264.frame.get();
    AVPacket* packet = h264.packet.get();

    context->width = options.width;
    context->height = options.height;
    context->pix_fmt = options.pixel_format;
    context->color_range = options.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    context->time_base = AVRational{1, options.frame_rate};
    context->framerate = AVRational{options.frame_rate, 1};
    // Without an interval, one IDR picture at the start; with one, x264 places an IDR picture at
    // every interval (no scene-cut pictures in between, so the count is exact).
    context->gop_size = options.key_frame_interval > 0 ? options.key_frame_interval : options.frames;
    if (options.key_frame_interval > 0)
        av_opt_set(context->priv_data, "x264-params", "scenecut=0:min-keyint=1", 0);
    context->max_b_frames = 0;
    context->slices = options.slices;
    context->thread_count = options.encoder_threads;
    if (options.bit_rate > 0) {
        context->bit_rate = options.bit_rate;
        context->rc_max_rate = options.bit_rate;
        context->rc_buffer_size = int(options.bit_rate / options.frame_rate * 2);
    }
    av_opt_set(context->priv_data, "preset", options.preset, 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    if (options.lossless)
        av_opt_set(context->priv_data, "qp", "0", 0);
    if (avcodec_open2(context, codec, nullptr) < 0)
        return {};

    frame->format = options.pixel_format;
    frame->width = options.width;
    frame->height = options.height;
    if (av_frame_get_buffer(frame, 0) < 0)
        return {};
    int shift_x = 0, shift_y = 0;
    chroma_shift(options.pixel_format, &shift_x, &shift_y);
    uint32_t random = 1;
    for (int index = 0; index < options.frames; ++index) {
        if (av_frame_make_writable(frame) < 0)
            return {};
        for (int plane = 0; plane < 3; ++plane) {
            const int width = plane == 0 ? options.width : options.width >> shift_x;
            const int height = plane == 0 ? options.height : options.height >> shift_y;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    int sample = test_picture_sample(index, plane, x, y);
                    if (options.noise > 0) {
                        random = random * 1664525u + 1013904223u;
                        sample += int(random >> 24) % (2 * options.noise + 1) - options.noise;
                    }
                    frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(std::clamp(sample, 0, 255));
                }
            }
        }
        frame->pts = index;
        if (!encode(context, frame, packet, &units))
            return {};
    }
    if (!encode(context, nullptr, packet, &units))
        return {};
    return units;
}

encoded_units encode_aac_adts(const aac_stream_options& options)
{
    encoded_units units;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    encoder aac(codec);
    if (!aac.allocated())
        return {};
    AVCodecContext* context = aac.context.get();
    AVFrame* frame = aac.frame.get();
    AVPacket* packet = aac.packet.get();
    context->sample_rate = options.sample_rate;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&context->ch_layout, options.channels);
    context->bit_rate = 64000 * options.channels;
    context->time_base = AVRational{1, options.sample_rate};
    if (avcodec_open2(context, codec, nullptr) < 0)
        return {};

    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = context->frame_size;
    frame->sample_rate = options.sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
        return {};
    // The encoder lags by one frame (its priming); one frame more gives the requested count.
    for (int index = 0; index <= options.frames && int(units.size()) < options.frames; ++index) {
        if (av_frame_make_writable(frame) < 0)
            return {};
        for (int channel = 0; channel < options.channels; ++channel) {
            float* samples = reinterpret_cast<float*>(frame->extended_data[channel]);
            for (int i = 0; i < frame->nb_samples; ++i) {
                const double t = double(index * frame->nb_samples + i) / options.sample_rate;
                samples[i] = float(options.amplitude * std::sin(2 * M_PI * (440.0 + 110.0 * channel) * t));
            }
        }
        frame->pts = int64_t(index) * frame->nb_samples;
        encoded_units raw;
        if (!encode(context, frame, packet, &raw))
            return {};
        for (std::vector<uint8_t>& block : raw) {
            std::vector<uint8_t> unit = adts_header(options.sample_rate, options.channels, block.size());
            unit.insert(unit.end(), block.begin(), block.end());
            units.push_back(std::move(unit));
        }
    }
    units.resize(std::min<size_t>(units.size(), size_t(options.frames)));
    return units;
}

}  // namespace kr_media_test
