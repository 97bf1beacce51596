#pragma once
// Where a transmitter's bytes go: the input connection (raw bytes, no framing) and the input
// link's key stream, whose running position (the carriage) the server follows.
//
// Threading: the transmitter's thread (the player thread); the key stream's carriage is used by
// nothing else.

#include <cstdint>

class InputPacketLink {
public:
    virtual ~InputPacketLink() = default;

    virtual void send_raw(const uint8_t* bytes, unsigned count) = 0;
    // XORs the bytes with the key stream at the carriage and moves the carriage past them.
    virtual void xort(uint8_t* bytes, unsigned count) = 0;
    // The same, reporting the carriage at which the bytes start.
    virtual void xort_actual_carriage(uint8_t* bytes, unsigned count, unsigned& position) = 0;
};
