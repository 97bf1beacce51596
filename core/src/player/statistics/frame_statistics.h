#pragma once
// The per-frame sample the video decoding service hands to the player thread for every frame
// it takes; the session statistics read it.

#include <cstdint>

struct frame_statistics {
    uint8_t decoded;  // 1 when the frame was decoded
    // Cumulative counts since the video socket opened.
    uint32_t frames;
    uint32_t not_collected_frames;
    uint32_t ready_incomplete_frames;
    uint32_t frames_with_losses;
    uint32_t frames_with_video_losses;
    uint32_t reserved[2];  // not read by the statistics
    uint64_t decode_time_us;
    float received_megabits;  // cumulative
    uint8_t average_qp;
    uint32_t frames_with_high_redundancy;            // cumulative
    uint32_t frames_collected_with_high_redundancy;  // cumulative
};
