/*
 * Runs each packet through one long-lived zlib stream: the constructor sets it up, compress()
 * rewinds it and finishes the packet in a single deflate call, and the destructor frees it only if
 * set-up succeeded.
 */
#include "input/packet_compressor.h"

#include <zlib.h>

// make_unique zeroes the z_stream, so its allocator hooks are null and deflateInit falls back to
// zlib's own.
PacketCompressor::PacketCompressor() : stream_(std::make_unique<z_stream>())
{
    ready_ = deflateInit(stream_.get(), Z_DEFAULT_COMPRESSION) == Z_OK;
}

PacketCompressor::~PacketCompressor()
{
    if (ready_)
        deflateEnd(stream_.get());
}

int PacketCompressor::compress(const uint8_t* input, size_t input_length, uint8_t* output, size_t& length)
{
    if (!ready_)
        return Z_MEM_ERROR;
    deflateReset(stream_.get());
    stream_->next_in = const_cast<Bytef*>(input);
    stream_->avail_in = static_cast<uInt>(input_length);
    stream_->next_out = output;
    // length comes in as the output's capacity and is overwritten only on success.
    stream_->avail_out = static_cast<uInt>(length);
    const int result = deflate(stream_.get(), Z_FINISH);
    if (result != Z_STREAM_END)
        return result == Z_OK || result == Z_BUF_ERROR ? Z_BUF_ERROR : result;
    length = stream_->total_out;
    return Z_OK;
}
