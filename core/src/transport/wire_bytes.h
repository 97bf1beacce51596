#pragma once
// Little-endian 32-bit words of the framing layers. Every caller passes a buffer that it has
// already checked to hold the four bytes; the helpers never allocate. Any thread.

#include <cstdint>

inline void store_u32le(uint8_t* destination, uint32_t value)
{
    destination[0] = static_cast<uint8_t>(value);
    destination[1] = static_cast<uint8_t>(value >> 8);
    destination[2] = static_cast<uint8_t>(value >> 16);
    destination[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t load_u32le(const uint8_t* source)
{
    return static_cast<uint32_t>(source[0]) | static_cast<uint32_t>(source[1]) << 8 |
           static_cast<uint32_t>(source[2]) << 16 | static_cast<uint32_t>(source[3]) << 24;
}
