#pragma once
// One received speed-test message: the message type (the first word of the frame body) and
// the rest of the body, copied out of the frame.

#include <cstdint>
#include <vector>

class TransportMessage {
public:
    // A body shorter than the type word reads type 0 with an empty rest.
    TransportMessage(const uint8_t* body, uint32_t length);

    uint32_t GetType() const { return type_; }
    const uint8_t* GetData() const { return data_.data(); }
    uint32_t GetSize() const { return static_cast<uint32_t>(data_.size()); }

private:
    uint32_t type_ = 0;
    std::vector<uint8_t> data_;
};
