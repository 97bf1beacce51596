#pragma once
// The unit the "Video service" thread hands to the "Video decode service" thread, written in
// place into a video_data_buffer half (little-endian, packed):
//   u32 S, u32 P, u32 Q, u32 frame bytes, u64 t0, u32 frame id, u16 server delay, u8 QP,
//   the 18 words of video_transport_statistics (72 bytes),
//   S bytes of round-trip samples (u64 µs), P bytes of lost fractions (f32),
//   Q bytes of data lost fractions (f32), then the frame's bytes.
// Pure functions, any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/transport_v4.h"

struct video_frame_record_header {
    static constexpr size_t kSize = 103;

    uint32_t samples_bytes = 0;         // S
    uint32_t fractions_bytes = 0;       // P
    uint32_t data_fractions_bytes = 0;  // Q
    uint32_t frame_bytes = 0;
    uint64_t t0 = 0;
    uint32_t frame_id = 0;
    uint16_t server_delay = 0;
    uint8_t qp = 0;
    std::array<uint32_t, video_transport_statistics::kWords> statistics{};

    // The whole record's size, header included.
    uint64_t record_size() const
    {
        return uint64_t{kSize} + samples_bytes + fractions_bytes + data_fractions_bytes + frame_bytes;
    }
};

// A record as the reader sees it; the pointers lead into the half and stay valid until the
// record is released. The lists are unaligned bytes.
struct video_frame_view {
    video_frame_record_header header;
    const uint8_t* samples = nullptr;
    const uint8_t* fractions = nullptr;
    const uint8_t* data_fractions = nullptr;
    const uint8_t* frame = nullptr;
};

// The records carry floats as their 32-bit patterns.
inline uint32_t float_to_bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float bits_to_float(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Writes the header and the three lists at out (which has room for the record); returns the
// bytes written (the frame's bytes go after them).
size_t write_video_frame_record(uint8_t* out, size_t capacity, const video_frame_record_header& header,
                                const uint64_t* samples, const float* fractions, const float* data_fractions);

// Reads a record from at most available bytes; false when its sizes do not fit them.
bool read_video_frame_record(const uint8_t* record, size_t available, video_frame_view* view);
