// Decode time per picture of a 1080p60 H.264 stream of about 20 Mbit/s with several slices:
// video_decoder_h264 against the codec library alone on the same units, single-threaded and with
// slice threads. The decoder's own work per unit (the padded copy of the unit, the slot hand-over)
// should cost at most a few per cent of the library's decoding.
//
// Compare the two in one run, e.g.
//   bench_video_decoder --benchmark_repetitions=7 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "client/common/ffmpeg/av_holders.h"
#include "client/video/decoding/ffmpeg/video_decoder_h264.h"
#include "environment_system/environment_system.h"
#include "media_streams.h"

namespace {

constexpr int kFrames = 120;
constexpr int kSlices = 8;

const kr_media_test::encoded_units& stream()
{
    static const kr_media_test::encoded_units units = [] {
        kr_media_test::h264_stream_options options;
        options.width = 1920;
        options.height = 1080;
        options.frames = kFrames;
        options.frame_rate = 60;
        options.bit_rate = 20'000'000;
        options.slices = kSlices;
        options.noise = 12;  // texture, so the bits go into residuals as in a game picture
        options.preset = "veryfast";
        options.encoder_threads = 0;
        return kr_media_test::encode_h264(options);
    }();
    return units;
}

void report_stream(benchmark::State& state)
{
    size_t bytes = 0;
    for (const std::vector<uint8_t>& unit : stream())
        bytes += unit.size();
    state.counters["Mbit/s"] = double(bytes) * 8 * 60 / double(stream().size()) / 1e6;
    state.counters["slices"] = kSlices;
}

// The library alone: padded packets made beforehand, one picture received per unit.
void BM_LibavcodecAlone(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const kr_media_test::encoded_units& units = stream();
    std::vector<av_packet_ptr> packets;
    for (const std::vector<uint8_t>& unit : units) {
        av_packet_ptr packet(av_packet_alloc());
        av_new_packet(packet.get(), int(unit.size()));
        std::memcpy(packet->data, unit.data(), unit.size());
        packets.push_back(std::move(packet));
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    av_codec_context_ptr context(avcodec_alloc_context3(codec));
    context->thread_count = threads;
    context->thread_type = threads > 1 ? FF_THREAD_SLICE : 0;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        state.SkipWithError("the decoder does not open");
        return;
    }
    av_frame_ptr frame(av_frame_alloc());
    size_t next = 0;
    for (auto _ : state) {
        avcodec_send_packet(context.get(), packets[next].get());
        if (avcodec_receive_frame(context.get(), frame.get()) < 0) {
            state.SkipWithError("no picture");
            return;
        }
        next = (next + 1) % packets.size();
    }
    report_stream(state);
}

// video_decoder_h264 with KR_VIDEO_SLICES set to the thread count.
void BM_VideoDecoderH264(benchmark::State& state)
{
    environment_system::set_int(KR_ENV_VIDEO_SLICES, int(state.range(0)));
    const kr_media_test::encoded_units& units = stream();
    video_decoder_h264 decoder;
    uint8_t* planes[kr_video_plane_count] = {};
    kr_video_frame_info info{};
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& unit = units[next];
        if (decoder.decode(unit.data(), uint32_t(unit.size())) != abstract_video_decoder::kPictureReady) {
            state.SkipWithError("no picture");
            return;
        }
        decoder.get_frame(planes, &info);
        next = (next + 1) % units.size();
    }
    report_stream(state);
}

// Real time: with slice threads most of the work is on the library's threads.
BENCHMARK(BM_LibavcodecAlone)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VideoDecoderH264)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
