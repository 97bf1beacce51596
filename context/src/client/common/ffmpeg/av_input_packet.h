#pragma once
// The packet a decoder feeds into the codec library. The caller's bytes (an access unit or an
// audio packet read in place from a network buffer) are copied once into a buffer of our own
// with the zero padding the library's bit readers may read past the end; the buffer is
// reference-counted, so the library takes a reference instead of copying it again, and it is
// reused for the next unit as soon as the library has let go of it. Steady state: no allocation
// of the unit's size per unit.
//
// Threads: one decoder thread at a time.

#include <cstddef>
#include <cstdint>

#include "client/common/ffmpeg/av_holders.h"

class av_input_packet {
public:
    av_input_packet();

    // False when the packet record could not be allocated.
    bool valid() const { return packet_ != nullptr; }
    // A packet holding a padded copy of the bytes, valid until the next call; null for an empty
    // unit (which the library would take for the end of the stream), for a size the library cannot
    // represent and when memory runs out.
    AVPacket* assign(const uint8_t* data, size_t size);

private:
    av_packet_ptr packet_;
};
