// The per-frame work of the hand-over between the "Video service" and "Video decode service"
// threads and on to the player thread, on one thread: a video frame record written in place into
// a half and read back, then its statistics entry through the statistics ring into a sink.

#include <benchmark/benchmark.h>

#include <vector>

#include "common/video_data_buffer.h"
#include "video/services/frame_statistics_buffer.h"
#include "video/services/video_host.h"

namespace {

class NullStatistics final : public video_statistics_sink {
public:
    void updateDisplayedFrame(bool) override {}
    void updateFrameStatistics(const video_frame_statistics& frame) override { benchmark::DoNotOptimize(frame.t0); }
    void updateFrameDecodeTime(uint64_t) override {}
    void updateFrameQp(uint16_t) override {}
    void updateVideoPacketCounters(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void updateVideoNetworkLatency(const int64_t* samples, size_t) override { benchmark::DoNotOptimize(samples); }
    void updateVideoAndRedundancyPacketsLostPercents(const float*, size_t) override {}
    void updateVideoPacketsLostPercents(const float*, size_t) override {}
    uint32_t averageInputLatencyMs() const override { return 0; }
    uint32_t averageServerDelayMs() const override { return 0; }
    uint32_t averagePingMs() const override { return 0; }
};

// state.range(0): frame bytes; one round-trip sample and one loss figure each per frame, as in
// a steady stream.
void BM_frame_handover(benchmark::State& state)
{
    const uint32_t frame_bytes = static_cast<uint32_t>(state.range(0));
    video_data_buffer half(2097152, 1572864);
    frame_statistics_buffer statistics;
    NullStatistics sink;
    const std::vector<uint8_t> frame(frame_bytes, 0x41);
    const uint64_t samples[] = {12000};
    const float fractions[] = {0.01f};
    video_frame_record_header header;
    header.samples_bytes = 8;
    header.fractions_bytes = 4;
    header.data_fractions_bytes = 4;
    header.frame_bytes = frame_bytes;
    const uint32_t total = static_cast<uint32_t>(header.record_size());
    uint32_t frame_id = 0;
    for (auto _ : state) {
        header.frame_id = ++frame_id;
        header.t0 = frame_id;
        if (!half.begin_write(total)) {
            state.SkipWithError("the half refused a record");
            break;
        }
        uint8_t* out = half.write_pointer();
        const size_t lists = write_video_frame_record(out, total, header, samples, fractions, fractions);
        std::copy(frame.begin(), frame.end(), out + lists);
        half.commit(total);

        const uint8_t* record = nullptr;
        half.begin_read(&record);
        video_frame_view view;
        read_video_frame_record(record, half.capacity(), &view);
        video_frame_statistics entry;
        entry.t0 = view.header.t0;
        entry.frame_bytes = view.header.frame_bytes;
        statistics.add_frame_statistics(entry, view);
        half.end_read(total);
        statistics.fill_player_statistics(sink, frame_id + 1000);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame_bytes);
}
BENCHMARK(BM_frame_handover)->Arg(4096)->Arg(65536)->Arg(262144);

}  // namespace

BENCHMARK_MAIN();
