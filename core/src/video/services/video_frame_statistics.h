#pragma once
// The per-frame statistics record the decode thread passes to the player thread: the decode
// result and time, the frame's own figures and a copy of the transport counters at the time
// the frame was written. "word n" names word n of video_transport_statistics.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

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

// The counters copied from the transport's words, in the order the packed record holds them:
// {field, word of video_transport_statistics}.
using video_counter_field = std::pair<uint32_t video_frame_statistics::*, size_t>;
constexpr std::array<video_counter_field, 13> kVideoCounterFields = {{
    {&video_frame_statistics::acknowledged_incomplete, 9},
    {&video_frame_statistics::given_out_incomplete, 10},
    {&video_frame_statistics::acknowledged, 8},
    {&video_frame_statistics::frames_never_received, 11},
    {&video_frame_statistics::frames_lost_data, 12},
    {&video_frame_statistics::frames_rebuilt_only, 13},
    {&video_frame_statistics::frames_resent, 14},
    {&video_frame_statistics::data_packets, 3},
    {&video_frame_statistics::lost_data, 4},
    {&video_frame_statistics::rebuilt, 5},
    {&video_frame_statistics::resent_received, 7},
    {&video_frame_statistics::packets, 0},
    {&video_frame_statistics::never_received, 1},
}};
