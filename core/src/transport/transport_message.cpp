/*
 * Parses a frame body, letting read_type() turn away short ones before the copy's start could pass
 * its end.
 */
#include "transport/transport_message.h"

#include "transport/frame_codec.h"

TransportMessage::TransportMessage(const uint8_t* body, uint32_t length)
{
    const auto type = frame_codec::read_type(body, length);
    if (!type) {
        return;
    }
    type_ = *type;
    data_.assign(body + frame_codec::kWordSize, body + length);
}
