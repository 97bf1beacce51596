#pragma once
// Frame buffers of the control framing: a byte buffer with a cursor (position) counted from an
// offset, so that a header can be written in front of bytes produced later. A message is used
// by one thread at a time.

#include <cstdint>
#include <memory>

namespace google::protobuf {
class MessageLite;
}

class AbstractMessage {
public:
    virtual ~AbstractMessage() = default;

    virtual uint32_t GetSize() const = 0;
    // A different size frees the buffer without copying, allocates n bytes (none for 0) and
    // rewinds; the same size changes nothing.
    virtual void Resize(uint32_t n) = 0;
    virtual uint8_t* GetData() = 0;               // data + offset
    virtual const uint8_t* GetData() const = 0;
    virtual uint8_t* GetCurrent() = 0;            // data + offset + position
    virtual uint32_t GetRemaining() const = 0;    // size - offset - position
    virtual void Advance(uint32_t n) = 0;         // never past the end of the buffer
    virtual uint32_t GetPosition() const = 0;
    virtual bool IsComplete() const = 0;          // position == size, with a buffer
    virtual void Clear() = 0;                     // no buffer; size, position, offset 0
    virtual void Rewind() = 0;                    // position 0

protected:
    AbstractMessage() = default;
    AbstractMessage(const AbstractMessage&) = default;
    AbstractMessage& operator=(const AbstractMessage&) = default;
};

class DataMessage : public AbstractMessage {
public:
    DataMessage() = default;
    // Copies size, position and offset and the bytes written so far.
    DataMessage(const DataMessage& other);
    DataMessage& operator=(const DataMessage& other);
    DataMessage(DataMessage&&) noexcept = default;
    DataMessage& operator=(DataMessage&&) noexcept = default;

    uint32_t GetSize() const override { return size_; }
    void Resize(uint32_t n) override;
    uint8_t* GetData() override { return data_ ? data_.get() + offset_ : nullptr; }
    const uint8_t* GetData() const override { return data_ ? data_.get() + offset_ : nullptr; }
    uint8_t* GetCurrent() override { return data_ ? data_.get() + offset_ + position_ : nullptr; }
    uint32_t GetRemaining() const override;
    void Advance(uint32_t n) override;
    uint32_t GetPosition() const override { return position_; }
    bool IsComplete() const override { return data_ && position_ == size_; }
    void Clear() override;
    void Rewind() override { position_ = 0; }

    void SetSizeAndOffset(uint32_t n, uint32_t offset);
    // Moves the start of the working region; the offset never passes the end of the buffer.
    void SetOffset(uint32_t offset);
    uint32_t GetOffset() const { return offset_; }
    // Takes over a buffer the caller has filled with n bytes (it may be longer): afterwards the
    // message is complete with size n and offset 0 (empty, as after Clear, for n = 0).
    void Adopt(std::unique_ptr<uint8_t[]> buffer, uint32_t n);
    // The whole buffer from byte 0, whatever the offset.
    const uint8_t* GetBuffer() const { return data_.get(); }
    uint8_t* GetBuffer() { return data_.get(); }

private:
    uint32_t size_ = 0;
    std::unique_ptr<uint8_t[]> data_;
    uint32_t position_ = 0;
    uint32_t offset_ = 0;
};

// Once complete: a 4-byte little-endian message type and the protobuf bytes of the body.
class ProtobufMessage : public DataMessage {
public:
    // The type, or 0 (which no message uses) while the message is empty or unfinished.
    uint32_t GetType() const;
    // Parses the bytes after the type; false when they do not form the message (a required
    // field missing included) or when there is no type.
    bool Parse(google::protobuf::MessageLite& message) const;
};

// One frame of an input link.
class input_message : public DataMessage {};
