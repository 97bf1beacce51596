#pragma once
// A message as the link's collector hands it on: the 4-byte type (least significant byte first)
// followed by the body, for targets that feed bodies past the framing.

#include <cstdint>
#include <cstring>

#include "transport/data_message.h"

inline ProtobufMessage received_message(uint32_t type, const uint8_t* body, uint32_t length)
{
    ProtobufMessage message;
    message.Resize(4 + length);
    uint8_t* bytes = message.GetCurrent();
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(type >> (8 * i));
    std::memcpy(bytes + 4, body, length);
    message.Advance(4 + length);
    return message;
}
