#pragma once
// The per-frame statistics record the decode thread passes to the player thread: the decode
// result and time, the frame's own figures and a copy of the transport counters at the time
// the frame was written. "word n" names word n of video_transport_statistics.

#include <cstddef>
#include <cstdint>

struct video_frame_statistics {
    static constexpr size_t kWireSize = 88;  // packed, as it travels through the statistics ring

    uint8_t decoded = 0;         // the decoder produced a picture for this frame
    uint64_t decode_time_us = 0;
    uint32_t frame_bytes = 0;
    uint64_t t0 = 0;
    uint32_t acknowledged_incomplete = 0;  // word 9
    uint32_t given_out_incomplete = 0;     // word 10
    uint32_t acknowledged = 0;             // word 8
    uint32_t frames_never_received = 0;    // word 11
    uint32_t frames_lost_data = 0;         // word 12
    uint32_t frames_rebuilt_only = 0;      // word 13
    uint32_t frames_resent = 0;            // word 14
    uint32_t data_packets = 0;             // word 3
    uint32_t lost_data = 0;                // word 4
    uint32_t rebuilt = 0;                  // word 5
    uint32_t resent_received = 0;          // word 7
    uint32_t packets = 0;                  // word 0
    uint32_t never_received = 0;           // word 1
    float megabits_received = 0;           // word 15
    uint16_t server_delay = 0;
    uint8_t qp = 0;
    uint32_t frames_high_redundancy_in_use = 0;  // word 16
    uint32_t frames_high_redundancy_used = 0;    // word 17
};
