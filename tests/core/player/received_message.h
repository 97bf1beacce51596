#pragma once
// A message as a control link's collector hands it to a dispatcher: the 4-byte little-endian
// type, then the protobuf body (none for a type without one).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "protocol/message_writer.h"
#include "transport/data_message.h"

inline ProtobufMessage received_message(uint32_t type, const google::protobuf::MessageLite* body = nullptr)
{
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                                  static_cast<uint8_t>(type >> 16), static_cast<uint8_t>(type >> 24)};
    if (body)
        append_message_body(*body, bytes);
    ProtobufMessage message;
    message.Resize(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), message.GetCurrent());
    message.Advance(static_cast<uint32_t>(bytes.size()));
    return message;
}
