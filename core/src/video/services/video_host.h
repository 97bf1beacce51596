#pragma once
// What the video services ask of the Player, and nothing more: the stream settings when the
// stream opens and the session statistics that the decoded frames feed. The Player implements
// it (forwarding to its settings view and PlayerStatistics); tests hand in a recording host.

#include <cstddef>
#include <cstdint>

#include "video_frame_statistics.h"

// The settings the video stream opens with, read again at every connect (the slow-PC detection
// may have lowered them since).
struct video_stream_settings {
    int quality = 3;                     // KR_VIDEO_SERVER_QUALITY, 1 .. 3
    uint32_t receive_buffer_kb = 8192;   // KR_VIDEO_RCVBUF_LENGTH, 0 read as 8192
    bool use_checksum = false;           // KR_VIDEO_USE_CHECKSUM is 1
    int dscp = 0;                        // KR_NETWORK_VIDEO_DSCP

    // From the process-wide settings store.
    static video_stream_settings from_environment();
};

// The session statistics' feeds and averages the video decoding service uses.
// Player thread only (the service calls them from its step).
class video_statistics_sink {
public:
    virtual ~video_statistics_sink() = default;

    virtual void updateDisplayedFrame(bool new_picture) = 0;
    virtual void updateFrameStatistics(const video_frame_statistics& frame) = 0;
    // Microseconds from the frame's t0 to its processing (the input latency).
    virtual void updateFrameDecodeTime(uint64_t latency_us) = 0;
    // The frame's server delay.
    virtual void updateFrameQp(uint16_t server_delay_ms) = 0;
    virtual void updateVideoPacketCounters(uint32_t bytes, uint32_t video_packets, uint32_t lost_video_packets,
                                           uint32_t restored_video_packets, uint32_t restored_by_resend_packets,
                                           uint32_t video_and_redundancy_packets,
                                           uint32_t lost_video_and_redundancy_packets) = 0;
    // byte_length / 8 samples.
    virtual void updateVideoNetworkLatency(const int64_t* samples_us, size_t byte_length) = 0;
    // byte_length / 4 fractions each.
    virtual void updateVideoAndRedundancyPacketsLostPercents(const float* fractions, size_t byte_length) = 0;
    virtual void updateVideoPacketsLostPercents(const float* fractions, size_t byte_length) = 0;

    // The current 5-second averages in ms, for the picture-wait tuning.
    virtual uint32_t averageInputLatencyMs() const = 0;
    virtual uint32_t averageServerDelayMs() const = 0;
    virtual uint32_t averagePingMs() const = 0;
};

class video_host {
public:
    virtual ~video_host() = default;

    // The caller of video_decoding_service::connect (the "Player initialization" thread).
    virtual video_stream_settings videoStreamSettings() const = 0;
    // Player thread.
    virtual video_statistics_sink& videoStatistics() = 0;
};
