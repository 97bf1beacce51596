#pragma once
// The SoundV2 audio stream's bytes: the 8-byte request the client sends to ask for the stream,
// and the header of every datagram the server sends ([sequence][token][payload], little-endian).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sound_v2 {

constexpr size_t kHeaderSize = 8;
constexpr size_t kRequestSize = 8;

// The stream request: the token in network byte order, then the flags, little-endian: bit 0
// always set, the DSCP code point (masked to 6 bits) in bits 3 to 8. The code point travels to
// the server only here; the client's own socket is not marked.
std::array<uint8_t, kRequestSize> build_request(int32_t token, int dscp);

struct DatagramHeader {
    int32_t sequence = 0;
    int32_t token = 0;
};

// The header of a datagram; nothing when it is shorter than the header.
std::optional<DatagramHeader> read_header(const uint8_t* datagram, size_t length);

// What a datagram from the server means for the stream, checked in this order.
enum class Validation {
    Accepted = 0,   // delivered and counted
    WrongToken = 1, // dropped, logged
    Late = 2,       // below the last sequence: dropped and counted as late
    Duplicate = 3,  // the last sequence again: dropped silently
};

Validation validate(const DatagramHeader& header, int32_t expected_token, int32_t last_sequence);

}  // namespace sound_v2
