/*
 * Manages a heap buffer together with its size, position and offset, and reads a finished buffer
 * as a typed protobuf message. Sums of offset and position are taken in 64 bits so that they
 * cannot wrap. The protobuf readers look at no bytes until position equals size.
 */
#include "transport/data_message.h"

#include <algorithm>
#include <cstring>

#include <google/protobuf/message_lite.h>

#include "transport/frame_codec.h"

namespace {

constexpr uint32_t kTypeSize = frame_codec::kWordSize;

}  // namespace

DataMessage::DataMessage(const DataMessage& other)
    : AbstractMessage(other), size_(other.size_), position_(other.position_), offset_(other.offset_)
{
    if (other.data_) {
        data_.reset(new uint8_t[size_]);
        // Everything written so far: the header area in front of the offset and the bytes up
        // to the position.
        std::memcpy(data_.get(), other.data_.get(), std::min<uint64_t>(uint64_t(offset_) + position_, size_));
    }
}

DataMessage& DataMessage::operator=(const DataMessage& other)
{
    if (this != &other) {
        DataMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The offset is left as it was and can lie past the end of a smaller buffer; GetRemaining and
// Advance then count the room as 0.
void DataMessage::Resize(uint32_t n)
{
    if (n == size_) {
        return;
    }
    data_.reset(n > 0 ? new uint8_t[n] : nullptr);
    size_ = n;
    position_ = 0;
}

uint32_t DataMessage::GetRemaining() const
{
    const uint64_t used = uint64_t(offset_) + position_;
    return used >= size_ ? 0 : static_cast<uint32_t>(size_ - used);
}

void DataMessage::Advance(uint32_t n)
{
    if (!data_) {
        return;
    }
    // With size 10, offset 4 and position 5, advancing by 3 stops at 6. An offset above 0
    // therefore keeps Advance from making the message complete.
    const uint32_t room = offset_ >= size_ ? 0 : size_ - offset_;
    position_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(position_) + n, room));
}

void DataMessage::Clear()
{
    data_.reset();
    size_ = 0;
    position_ = 0;
    offset_ = 0;
}

void DataMessage::SetSizeAndOffset(uint32_t n, uint32_t offset)
{
    // Resize goes first because SetOffset clamps to the size in force.
    Resize(n);
    SetOffset(offset);
}

void DataMessage::SetOffset(uint32_t offset) { offset_ = std::min(offset, size_); }

void DataMessage::Adopt(std::unique_ptr<uint8_t[]> buffer, uint32_t n)
{
    if (!buffer || n == 0) {
        Clear();
        return;
    }
    // Only the first size_ bytes are ever read or copied.
    data_ = std::move(buffer);
    size_ = n;
    position_ = n;
    offset_ = 0;
}

uint32_t ProtobufMessage::GetType() const
{
    if (!IsComplete()) {
        return 0;
    }
    return frame_codec::read_type(GetBuffer(), GetSize()).value_or(0);
}

bool ProtobufMessage::Parse(google::protobuf::MessageLite& message) const
{
    // A frame of exactly 4 bytes has an empty body and is still parsed; a shorter one would make
    // the subtraction below wrap.
    if (!IsComplete() || GetSize() < kTypeSize) {
        return false;
    }
    return message.ParseFromArray(GetBuffer() + kTypeSize, static_cast<int>(GetSize() - kTypeSize));
}
