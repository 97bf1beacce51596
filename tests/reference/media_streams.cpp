/*
 * Computes pictures and sine tones sample by sample, has FFmpeg encode them and returns the
 * encoded units in memory. Both encoders take the same path: allocate the holder, set the options,
 * open the codec, give one frame its buffer, then refill that frame for each index and pass it
 * through encode(). The H.264 path ends with a null frame to drain the encoder, while the AAC path
 * feeds one extra frame instead. A picture sample depends only on its arguments, so a test can
 * compute the expected value again without keeping the source pictures.
 */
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
    // A null codec, as when FFmpeg is built without libx264, leaves the context null, so the one
    // check in allocated() covers that case too.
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
    // One frame may yield no packet or several, so the loop runs until the encoder wants more
    // input (EAGAIN) or, after the null frame, has nothing left (EOF). Both are normal ends.
    for (;;) {
        const int result = avcodec_receive_packet(context, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        units->emplace_back(packet->data, packet->data + packet->size);
        // The bytes were copied into the unit above, so the packet can be emptied and filled
        // again.
        av_packet_unref(packet);
    }
}

// Gives the right shifts from luma to chroma size. A 64 x 48 picture has chroma planes of 32 x 24
// in 4:2:0, 32 x 48 in 4:2:2 and 64 x 48 in 4:4:4.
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
    // The header stores the position in the table, so 48000 is written as 3. The search stops at
    // 11 at the latest, which keeps the index inside the table and its four bits.
    while (rate_index < 11 && kRates[rate_index] != sample_rate)
        ++rate_index;
    // The length field counts the header too and is spread over three bytes as 2, 8 and 3 bits. A
    // payload of 300 bytes gives 307, stored as 0, 38 and 3; the last part shares its byte with
    // 0x1F, making 0x7F.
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
    // The remainder keeps luma within 16 to 215 and chroma within 64 to 191, so the values also
    // fit limited range. Frame 1 at (10, 10) gives 16 + 55 = 71 in luma.
    if (plane == 0)
        return uint8_t(16 + (x * 3 + y * 2 + frame * 5) % 200);
    return uint8_t(64 + (x * 5 + y * 3 + frame * 7 + plane * 40) % 128);
}

namespace {

// The segments of a seven-segment digit, bit 0 to 6: top, top right, bottom right, bottom,
// bottom left, top left, middle.
constexpr uint8_t kDigitSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

// Whether (x, y) of a digit box `w` x `h` (in luma samples) is on a lit segment of `digit`.
bool digit_covers(int digit, int w, int h, int x, int y)
{
    // For a box of 22 x 45 the stroke is 3 and the half height 22, so the middle bar covers rows
    // 21 to 23. The caller passes only points inside the box, because the edge tests are open on
    // the outer side.
    const int t = std::max(2, w / 6);  // stroke
    const int half = h / 2;
    const bool left = x < t, right = x >= w - t, top = y < t, bottom = y >= h - t;
    const bool middle = y >= half - t / 2 && y < half - t / 2 + t;
    const bool upper = y < half, lower = y >= half;
    const uint8_t lit = kDigitSegments[digit];
    return ((lit & 0x01) && top) || ((lit & 0x02) && right && upper) || ((lit & 0x04) && right && lower) ||
           ((lit & 0x08) && bottom) || ((lit & 0x10) && left && lower) || ((lit & 0x20) && left && upper) ||
           ((lit & 0x40) && middle);
}

// A position that runs to and fro between 0 and `range` at `speed` per picture.
int bounce(int frame, int speed, int range)
{
    // A ball as large as the picture has no room to move; returning here also avoids a remainder
    // by zero below.
    if (range <= 0)
        return 0;
    // One trip there and back is 2 * range long. With range 10 and speed 3, frame 4 has travelled
    // 12 and is on its way back at 8.
    const int travelled = (frame * speed) % (2 * range);
    return travelled < range ? travelled : 2 * range - travelled;
}

}  // namespace

uint8_t demo_picture_sample(int frame, int width, int height, int plane, int x, int y)
{
    // Everything is laid out in luma samples; a chroma sample stands for the 2 x 2 block it
    // covers.
    const int scale = plane == 0 ? 1 : 2;
    // The chroma sample (x, y) is placed at (2x + 1, 2y + 1), in the middle of its block, so that
    // shapes line up across the planes.
    const int lx = x * scale + scale / 2, ly = y * scale + scale / 2;

    // The picture's number: four digits on a dark panel.
    const int digit_h = std::max(10, height / 8), digit_w = digit_h / 2, gap = digit_w / 3;
    // At height 360 the digits are 22 x 45 with gaps of 7, and the panel is 123 x 59 at (15, 15).
    const int panel_x = height / 24, panel_y = height / 24, pad = gap;
    const int panel_w = 4 * digit_w + 3 * gap + 2 * pad, panel_h = digit_h + 2 * pad;
    if (lx >= panel_x && lx < panel_x + panel_w && ly >= panel_y && ly < panel_y + panel_h) {
        const int dx = lx - panel_x - pad, dy = ly - panel_y - pad;
        // Integer division rounds towards zero, so a small negative dx in the left padding would
        // count as digit 0 without the explicit -1.
        const int index = dx >= 0 ? dx / (digit_w + gap) : -1;
        const int in_digit = dx - index * (digit_w + gap);
        bool lit = false;
        if (index >= 0 && index < 4 && in_digit < digit_w && dy >= 0 && dy < digit_h) {
            // Index 0 is the thousands digit (divisor 1000) and index 3 the units. Only four
            // digits fit, so frame 12345 shows 2345.
            int divisor = 1;
            for (int i = index; i < 3; ++i)
                divisor *= 10;
            lit = digit_covers((frame / divisor) % 10, digit_w, digit_h, in_digit, dy);
        }
        // Neutral chroma makes the panel and its digits grey; luma alone draws the number.
        if (plane != 0)
            return 128;
        return lit ? 235 : 24;
    }

    // The ball: orange, with a soft edge one sample wide.
    const int radius = std::max(4, height / 7);
    // The centre keeps one radius away from each edge. At 640 x 360 the radius is 51, and the ball
    // moves 7 samples across and 5 down per picture over ranges of 538 and 258.
    const int cx = radius + bounce(frame, std::max(1, width / 90), width - 2 * radius);
    const int cy = radius + bounce(frame, std::max(1, height / 70), height - 2 * radius);
    const double distance = std::sqrt(double(lx - cx) * (lx - cx) + double(ly - cy) * (ly - cy));
    // Cover is 1 up to half a sample inside the radius, 0.5 exactly on it and 0 from half a sample
    // outside.
    const double cover = std::clamp(radius + 0.5 - distance, 0.0, 1.0);

    // The background: a soft diagonal blue-to-violet gradient that drifts slowly.
    const double u = double(lx) / std::max(1, width), v = double(ly) / std::max(1, height);
    // A full swing of the drift takes about 314 pictures.
    const double drift = 0.5 + 0.5 * std::sin(frame * 0.02);
    double background, ball;
    switch (plane) {
    case 0: background = 48 + 70 * (0.6 * u + 0.4 * v); ball = 170; break;
    case 1: background = 150 + 30 * v - 10 * drift; ball = 60; break;
    default: background = 120 + 40 * u + 10 * drift; ball = 185; break;
    }
    // The blend lies between the background and ball values, which all fit a byte, so no clamp is
    // needed.
    return uint8_t(std::lround(background + (ball - background) * cover));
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
    // Without B pictures the coding order is the display order, so unit n belongs to picture n.
    context->max_b_frames = 0;
    context->slices = options.slices;
    context->thread_count = options.encoder_threads;
    if (options.bit_rate > 0) {
        context->bit_rate = options.bit_rate;
        context->rc_max_rate = options.bit_rate;
        // The rate buffer holds two pictures' share: 3,000,000 bit/s at 30 pictures per second
        // gives 200,000 bits. This limits how large one picture can grow.
        context->rc_buffer_size = int(options.bit_rate / options.frame_rate * 2);
    }
    av_opt_set(context->priv_data, "preset", options.preset, 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    // In x264 a quantiser of 0 on 8-bit video means lossless coding.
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
    // The fixed seed makes the noise repeatable for the same options, while the state runs on
    // across planes and pictures so that successive pictures get different noise.
    uint32_t random = 1;
    for (int index = 0; index < options.frames; ++index) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame its own buffer before it is overwritten.
        if (av_frame_make_writable(frame) < 0)
            return {};
        for (int plane = 0; plane < 3; ++plane) {
            const int width = plane == 0 ? options.width : options.width >> shift_x;
            const int height = plane == 0 ? options.height : options.height >> shift_y;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    int sample = options.picture == test_picture::demo
                                     ? demo_picture_sample(index, options.width, options.height, plane, x, y)
                                     : test_picture_sample(index, plane, x, y);
                    if (options.noise > 0) {
                        random = random * 1664525u + 1013904223u;
                        // Takes the top byte, as the low bits of such a generator repeat quickly.
                        // With noise 8 the remainder is 0 to 16 and the offset -8 to 8.
                        sample += int(random >> 24) % (2 * options.noise + 1) - options.noise;
                    }
                    // Rows are linesize apart, which can be more than the width because of
                    // alignment.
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
    // The encoder sets frame_size when it is opened, so the frame can only be sized after
    // avcodec_open2.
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
                // Time runs on from frame to frame, so the sine has no jump at a frame border. The
                // first channel plays 440 Hz and the second 550 Hz.
                const double t = double(index * frame->nb_samples + i) / options.sample_rate;
                samples[i] = float(options.amplitude * std::sin(2 * M_PI * (440.0 + 110.0 * channel) * t));
            }
        }
        frame->pts = int64_t(index) * frame->nb_samples;
        encoded_units raw;
        if (!encode(context, frame, packet, &raw))
            return {};
        // The encoder gives bare AAC blocks, so they are collected in a list of their own and each
        // gets its header in front here.
        for (std::vector<uint8_t>& block : raw) {
            std::vector<uint8_t> unit = adts_header(options.sample_rate, options.channels, block.size());
            unit.insert(unit.end(), block.begin(), block.end());
            units.push_back(std::move(unit));
        }
    }
    // Only trims: the minimum keeps resize from adding empty units if fewer came out.
    units.resize(std::min<size_t>(units.size(), size_t(options.frames)));
    return units;
}

}  // namespace kr_media_test
