#pragma once
// Fixtures of the video services' tests: the video peer (tests/peers/video_peer.py) as a child
// process, a recording decoder output that can hold the decode thread, and a recording host.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "kr_context.h"
#include "poll_until.h"
#include "video/services/video_host.h"
#include "video/services/video_output.h"

namespace video_test {

constexpr uint32_t kStreamId = 4242;

// The bytes the peer sends as frame `id` (see frame_bytes in video_peer.py).
std::vector<uint8_t> peer_frame(uint32_t id, size_t size, bool idr);

// The video peer playing a script; its report lines are collected as they come.
class VideoPeer {
public:
    explicit VideoPeer(const std::string& script_json, double linger_seconds = 2.0);

    uint16_t port() const { return port_; }
    // Waits until a line starting with the text came; false after the time-out.
    bool wait_line(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<std::string> lines() const { return lines_; }
    size_t count_lines(const std::string& prefix) const;

private:
    ChildProcess process_;
    uint16_t port_ = 0;
    std::vector<std::string> lines_;
};

// The decoder side as the decode thread sees it: records every access unit, can fail chosen
// ones, can hold the decode thread in decode (a gate) or in a decoder reset (the platform's
// bounded wait for the player thread).
class RecordingVideoOutput final : public AbstractVideoOutput {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::vector<uint8_t>> decoded;  // every access unit, in order
        std::vector<size_t> resets_before;          // decoded.size() at each reset
        std::vector<bool> active;                   // set_decoding_active calls
        std::vector<size_t> failing;                // positions in decoded whose decode fails
        bool gate_open = true;
        bool in_gate = false;
        std::chrono::milliseconds reset_wait{0};    // how long a reset waits for the player thread
        bool in_reset = false;
        int draws = 0;
    };

    explicit RecordingVideoOutput(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    bool decode(const uint8_t* data, uint32_t size) override;
    bool reset_decoder() override;
    void set_decoding_active(bool active) override;
    void draw(kr_video_draw_info* info) override;

private:
    std::shared_ptr<Shared> shared_;
};

// The statistics the decoding service feeds, one entry per frame sample.
struct FrameEntry {
    video_frame_statistics frame;
    size_t samples = 0;
    size_t fractions = 0;
    size_t data_fractions = 0;
};

class RecordingVideoHost final : public video_host, public video_statistics_sink {
public:
    video_stream_settings videoStreamSettings() const override { return settings; }
    video_statistics_sink& videoStatistics() override { return *this; }

    void updateDisplayedFrame(bool new_picture) override { displayed += new_picture ? 1 : 0; }
    void updateFrameStatistics(const video_frame_statistics& frame) override { entries.push_back({frame}); }
    void updateFrameDecodeTime(uint64_t) override {}
    void updateFrameQp(uint16_t) override {}
    void updateVideoPacketCounters(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void updateVideoNetworkLatency(const int64_t* samples_us, size_t bytes) override
    {
        entries.back().samples = bytes / 8;
        if (first_samples.empty())
            first_samples.assign(samples_us, samples_us + bytes / 8);
    }
    void updateVideoAndRedundancyPacketsLostPercents(const float*, size_t bytes) override
    {
        entries.back().fractions = bytes / 4;
    }
    void updateVideoPacketsLostPercents(const float*, size_t bytes) override
    {
        entries.back().data_fractions = bytes / 4;
    }
    uint32_t averageInputLatencyMs() const override { return 0; }
    uint32_t averageServerDelayMs() const override { return 0; }
    uint32_t averagePingMs() const override { return 0; }

    video_stream_settings settings;
    std::vector<FrameEntry> entries;
    std::vector<int64_t> first_samples;  // of the first entry that carried any
    int displayed = 0;
};

}  // namespace video_test
