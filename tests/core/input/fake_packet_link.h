#pragma once
// A recording input link with a fixed key stream: byte p of the stream is (37 p + 11) mod 256.

#include <cstdint>
#include <vector>

#include "input/input_packet_link.h"

class FakePacketLink : public InputPacketLink {
public:
    static uint8_t stream_byte(unsigned position) { return static_cast<uint8_t>((position % 32768) * 37 + 11); }

    void send_raw(const uint8_t* bytes, unsigned count) override { sent.emplace_back(bytes, bytes + count); }
    void xort(uint8_t* bytes, unsigned count) override
    {
        for (unsigned i = 0; i < count; ++i)
            bytes[i] ^= stream_byte(carriage++);
    }
    void xort_actual_carriage(uint8_t* bytes, unsigned count, unsigned& position) override
    {
        position = carriage;
        xort(bytes, count);
    }

    std::vector<std::vector<uint8_t>> sent;
    unsigned carriage = 0;
};
