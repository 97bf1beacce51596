/*
 * Adapts the sink interface the video decoding side calls to the session's PlayerStatistics,
 * holding no figures of its own. Feeds go in one direction, nearly all with their arguments
 * unchanged, and the three averages come back the other way from the statistics' windows.
 */
#pragma once
// The session statistics as the video decoding service feeds them: forwards each per-frame feed
// to PlayerStatistics and answers the 5-second averages the picture-wait tuning reads.
// Player thread only.

#include "player/statistics/player_statistics.h"
#include "video/services/video_host.h"

class PlayerVideoStatistics final : public video_statistics_sink {
public:
    // Only a reference is kept, so the PlayerStatistics object must outlive this sink.
    explicit PlayerVideoStatistics(PlayerStatistics& statistics) : statistics_(statistics) {}

    void updateDisplayedFrame(bool new_picture) override { statistics_.updateDisplayedFrame(new_picture); }
    // Defined out of line because the two frame structures name their fields differently, so the
    // sample is rebuilt field by field instead of being passed through.
    void updateFrameStatistics(const video_frame_statistics& frame) override;
    void updateFrameDecodeTime(uint64_t latency_us) override { statistics_.updateFrameDecodeTime(latency_us); }
    void updateFrameQp(uint16_t server_delay_ms) override { statistics_.updateFrameQp(server_delay_ms); }
    void updateVideoPacketCounters(uint32_t bytes, uint32_t video_packets, uint32_t lost_video_packets,
                                   uint32_t restored_video_packets, uint32_t restored_by_resend_packets,
                                   uint32_t video_and_redundancy_packets,
                                   uint32_t lost_video_and_redundancy_packets) override
    {
        statistics_.updateVideoPacketCounters(bytes, video_packets, lost_video_packets, restored_video_packets,
                                              restored_by_resend_packets, video_and_redundancy_packets,
                                              lost_video_and_redundancy_packets);
    }
    // The length counts bytes, not samples: two 64-bit latencies give 16, while two 32-bit
    // fractions in the loss feeds below give 8.
    void updateVideoNetworkLatency(const int64_t* samples_us, size_t byte_length) override
    {
        statistics_.updateVideoNetworkLatency(samples_us, byte_length);
    }
    void updateVideoAndRedundancyPacketsLostPercents(const float* fractions, size_t byte_length) override
    {
        statistics_.updateVideoAndRedundancyPacketsLostPercents(fractions, byte_length);
    }
    void updateVideoPacketsLostPercents(const float* fractions, size_t byte_length) override
    {
        statistics_.updateVideoPacketsLostPercents(fractions, byte_length);
    }

    // The averages are read from the windows at each call and nothing is cached here, so an answer
    // reflects the feeds received so far.
    uint32_t averageInputLatencyMs() const override { return statistics_.windows().input_latency.average(); }
    uint32_t averageServerDelayMs() const override { return statistics_.windows().server_delay.average(); }
    uint32_t averagePingMs() const override { return statistics_.windows().ping.average(); }

private:
    PlayerStatistics& statistics_;
};
