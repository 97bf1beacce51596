#include "transport/transport_message.h"

#include "transport/wire_bytes.h"

namespace {

constexpr uint32_t kTypeSize = 4;

}  // namespace

TransportMessage::TransportMessage(const uint8_t* body, uint32_t length)
{
    if (length < kTypeSize) {
        return;
    }
    type_ = load_u32le(body);
    data_.assign(body + kTypeSize, body + length);
}
