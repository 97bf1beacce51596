#pragma once
// The SoundV2 audio stream's bytes: the 8-byte request the client sends to ask for the stream,
// and the views over the datagrams the server sends ([sequence][token][payload], both header
// fields signed 32-bit little-endian).

#include <array>
#include <cstddef>
#include <cstdint>

namespace sound_v2 {

constexpr size_t kHeaderSize = 8;
constexpr size_t kRequestSize = 8;

// The stream request: the token in network byte order, then the flags, little-endian: bit 0
// always set, the DSCP code point (masked to 6 bits) in bits 3 to 8. The code point travels to
// the server only here; the client's own socket is not marked.
std::array<uint8_t, kRequestSize> build_request(int32_t token, int dscp);

// What a datagram from the server means for the stream, checked in this order.
enum class Validation {
    Accepted = 0,   // delivered and counted
    WrongToken = 1, // dropped, logged
    Late = 2,       // below the last sequence: dropped and counted as late
    Duplicate = 3,  // the last sequence again: dropped silently
};

}  // namespace sound_v2

// A view over one SoundV2 datagram held elsewhere; it owns no bytes. The header fields go
// through the bounds-checked cursors: on a datagram shorter than the header, reads give 0,
// writes are dropped and there is no payload.
//
// Threading: one thread at a time, like the bytes it views.
class AbstractDataBuffer {
public:
    virtual ~AbstractDataBuffer() = default;

    // The byte after the 8-byte header; null when the datagram is shorter than the header.
    virtual uint8_t* payload() const = 0;
    // The same pointer as payload.
    virtual uint8_t* data() const = 0;
    // The datagram's first byte.
    virtual uint8_t* rawBuffer() const = 0;
    // The writer view: the whole datagram; the reader view: the payload.
    virtual size_t size() const = 0;
    // The datagram becomes n + 8 bytes long; returns that size.
    virtual size_t setPayloadSize(size_t n) = 0;
    virtual sound_v2::Validation validate(int32_t expected_token, int32_t last_sequence) const = 0;
    virtual int32_t sequence() const = 0;
    virtual void setSequence(int32_t value) = 0;
    virtual int32_t token() const = 0;
    virtual void setToken(int32_t value) = 0;
    // From now on the view refers to buffer, a datagram of payload_size + 8 bytes.
    virtual void attach(uint8_t* buffer, size_t payload_size) = 0;
};

// The writer view: a datagram being built in a buffer of at least its size.
class SoundV2DataOutboundBuffer : public AbstractDataBuffer {
public:
    SoundV2DataOutboundBuffer() = default;

    uint8_t* payload() const override;
    uint8_t* data() const override { return payload(); }
    uint8_t* rawBuffer() const override { return buffer_; }
    size_t size() const override { return datagram_size_; }
    size_t setPayloadSize(size_t n) override;
    sound_v2::Validation validate(int32_t expected_token, int32_t last_sequence) const override;
    int32_t sequence() const override { return field(kSequenceOffset); }
    void setSequence(int32_t value) override { setField(kSequenceOffset, value); }
    int32_t token() const override { return field(kTokenOffset); }
    void setToken(int32_t value) override { setField(kTokenOffset, value); }
    void attach(uint8_t* buffer, size_t payload_size) override;

protected:
    // A datagram of exactly datagram_size bytes, shorter than the header included.
    void view(uint8_t* buffer, size_t datagram_size);
    size_t datagramSize() const { return datagram_size_; }

private:
    static constexpr size_t kSequenceOffset = 0;
    static constexpr size_t kTokenOffset = 4;

    bool hasHeader() const;
    int32_t field(size_t offset) const;
    void setField(size_t offset, int32_t value);

    uint8_t* buffer_ = nullptr;
    size_t datagram_size_ = 0;
};

// The reader view of a datagram as it arrived.
class SoundV2DataInboundBuffer : public SoundV2DataOutboundBuffer {
public:
    SoundV2DataInboundBuffer(uint8_t* received, size_t length) { view(received, length); }

    // The payload's length (datagram length - 8; 0 when the datagram is shorter).
    size_t size() const override;
};
