#pragma once
// zlib's compress() for one fixed-size packet after another, without its per-call set-up: one
// deflate stream (default level, zlib format) is reset for each packet, so the bytes are those
// of compress() and steady flushing allocates nothing.
//
// Threading: one owner thread.

#include <cstddef>
#include <cstdint>
#include <memory>

struct z_stream_s;

class PacketCompressor {
public:
    PacketCompressor();
    ~PacketCompressor();
    PacketCompressor(const PacketCompressor&) = delete;
    PacketCompressor& operator=(const PacketCompressor&) = delete;

    // Compresses input into output; on success length holds the compressed size. The result
    // is zlib's: Z_OK, Z_MEM_ERROR (the stream could not be set up) or Z_BUF_ERROR (the
    // output is too small).
    int compress(const uint8_t* input, size_t input_length, uint8_t* output, size_t& length);

private:
    std::unique_ptr<z_stream_s> stream_;
    bool ready_ = false;
};
