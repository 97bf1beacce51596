#pragma once
// Carries one entry per decoded frame from the decode thread (the only writer) to the player
// thread (the only reader) through a 204,800-byte ring: u32 size (S + P + Q + 96), u32 S, u32 P,
// the packed video_frame_statistics, then the frame record's three figure lists. The player
// thread moves the entries into the session statistics.

#include <cstdint>
#include <vector>

#include "common/ring_buffer.h"
#include "video_frame_record.h"
#include "video_frame_statistics.h"

class video_statistics_sink;

class frame_statistics_buffer {
public:
    static constexpr uint32_t kRingBytes = 204800;

    frame_statistics_buffer();

    // Decode thread: an entry for the frame of the record; dropped with a log line when the
    // ring is full.
    void add_frame_statistics(const video_frame_statistics& frame, const video_frame_view& record);

    // Player thread: moves every entry into the statistics; true when one had t0 != 0.
    bool fill_player_statistics(video_statistics_sink& statistics, uint64_t now_us);

private:
    static constexpr uint32_t kPrefixBytes = 12;  // size, S, P
    // What the size counts besides the lists: S, P and the packed record.
    static constexpr uint32_t kFixedBytes = 8 + video_frame_statistics::kWireSize;

    ring_buffer_ptr ring_;
    std::vector<uint8_t> record_;   // reader: one packed statistics record
    std::vector<int64_t> samples_;  // reader: aligned copies of the lists
    std::vector<float> fractions_;
    std::vector<float> data_fractions_;
};

// The packed statistics record.
void write_frame_statistics(uint8_t* out, const video_frame_statistics& frame);
video_frame_statistics read_frame_statistics(const uint8_t* in);
