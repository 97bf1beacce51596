/*
 * Writes and reads the little-endian words around message bodies, and unwraps encrypted frames. A
 * length word does not count itself. To send, body_size measures the message, and write_body or
 * write_typed_frame then serialises it into the caller's buffer, failing if the size no longer
 * matches. To receive, open_encrypted_frame decrypts and checks the inner length, and read_type
 * takes the type from a payload. Writers throw on sizes that do not fit, whereas bad sizes in
 * incoming frames are reported in the return value.
 */
#include "transport/frame_codec.h"

#include <limits>
#include <stdexcept>

#include <google/protobuf/message_lite.h>

#include "common/byte_cursor.h"
#include "protocol/message_writer.h"
#include "transport/crypto_key_aes.h"
#include "transport/data_message.h"

namespace frame_codec {

namespace {

constexpr uint32_t kAesBlockSize = 16;
// Control frames are far below this; it leaves room for every header and the cipher's padding
// within a 32-bit length word.
constexpr uint32_t kMaxBodySize = 1u << 30;

}  // namespace

uint32_t read_length(const uint8_t* word)
{
    ByteReader in(word, kWordSize);
    return in.u32le();
}

// frame_size is the whole frame including its length word, so a 20-byte frame stores 16.
void write_length(uint8_t* frame, uint32_t frame_size)
{
    if (frame_size < kWordSize) {
        throw std::logic_error("A frame has no room for its length word");
    }
    ByteWriter out(frame, kWordSize);
    out.u32le(frame_size - kWordSize);
}

std::shared_ptr<DataMessage> length_prefixed(const uint8_t* bytes, uint32_t length)
{
    // Keeps the sum below from wrapping round to a buffer of a few bytes.
    if (length > std::numeric_limits<uint32_t>::max() - kWordSize) {
        throw std::length_error("Frame too large for its length word");
    }
    auto frame = std::make_shared<DataMessage>();
    frame->Resize(length + kWordSize);
    ByteWriter out(frame->GetBuffer(), frame->GetSize());
    out.u32le(length);
    out.bytes(bytes, length);
    // Marks the frame complete: the offset is 0, so position reaches the size.
    frame->Advance(frame->GetSize());
    return frame;
}

uint32_t body_size(const google::protobuf::MessageLite* message)
{
    if (!message) {
        return 0;
    }
    const size_t size = message->ByteSizeLong();
    if (size > kMaxBodySize) {
        throw std::length_error("Message body too large to frame");
    }
    return static_cast<uint32_t>(size);
}

void write_body(uint8_t* out, uint32_t capacity, const google::protobuf::MessageLite* message, uint32_t n)
{
    if (n > capacity) {
        throw std::length_error("Message body does not fit its frame");
    }
    if (!message || n == 0) {
        return;
    }
    // Comparing the count catches a message altered after it was measured, when a length word
    // based on n may already have been written.
    const auto written = write_message_body(*message, out, capacity);
    if (!written || *written != n) {
        throw std::length_error("Message body changed size while it was framed");
    }
}

uint32_t write_typed_frame(uint8_t* out, uint32_t capacity, uint32_t type, const google::protobuf::MessageLite* message,
                           uint32_t n)
{
    if (n > kMaxBodySize || capacity < kTypedHeaderSize) {
        throw std::length_error("Typed frame does not fit its buffer");
    }
    ByteWriter header(out, kTypedHeaderSize);
    // Counts the type and the body, so a 10-byte body gives 14. The limit on n above rules out a
    // wrap.
    header.u32le(n + kWordSize);
    header.u32le(type);
    write_body(out + kTypedHeaderSize, capacity - kTypedHeaderSize, message, n);
    return n + kTypedHeaderSize;
}

void write_clear_header(uint8_t* frame, uint32_t frame_size, ClearHeader layout, uint32_t n, uint32_t type)
{
    if (frame_size < kClearHeaderSize) {
        throw std::logic_error("A clear-header frame has no room for its header");
    }
    ByteWriter header(frame, kClearHeaderSize);
    // Derived from frame_size alone; n is stored as passed and is not compared with it.
    header.u32le(frame_size - kWordSize);
    header.u32le(layout == ClearHeader::kSizeThenType ? n : type);
    header.u32le(layout == ClearHeader::kSizeThenType ? type : n);
}

std::optional<uint32_t> read_type(const uint8_t* payload, uint32_t size)
{
    ByteReader in(payload, size);
    const uint32_t type = in.u32le();
    // A payload shorter than 4 bytes gives no value, which keeps it apart from a type of 0.
    if (!in.ok()) {
        return std::nullopt;
    }
    return type;
}

OpenedFrame open_encrypted_frame(const jx::crypto::aes::CryptoKeyAES& key, const uint8_t* body, uint32_t size,
                                 uint32_t minimum_payload)
{
    OpenedFrame opened;
    if (size == 0 || size % kAesBlockSize != 0) {
        opened.failure = OpenedFrame::Failure::kNotWholeBlocks;
        return opened;
    }
    // The plaintext is [length][payload][padding]: the first block holds the length word and
    // the payload's first bytes, and the rest decrypts straight behind them.
    constexpr uint32_t kPayloadInFirstBlock = kAesBlockSize - kWordSize;
    uint8_t first_block[kAesBlockSize];
    // Left uninitialised: every byte a reader may see is written below.
    std::unique_ptr<uint8_t[]> payload(new uint8_t[size - kWordSize]);
    // For a size of 32 the buffer has 28 bytes: the second block lands in bytes 12 to 27 here, and
    // bytes 0 to 11 follow from first_block once the length is accepted.
    key.DecryptSplit(body, static_cast<int>(size), first_block, payload.get() + kPayloadInFirstBlock);
    ByteReader head(first_block, kAesBlockSize);
    opened.inner_length = head.u32le();
    // The padding behind the payload is not checked.
    if (opened.inner_length < minimum_payload || opened.inner_length > size - kWordSize) {
        // The rejected inner_length stays set for the caller, but the decrypted bytes are not
        // handed over.
        opened.failure = OpenedFrame::Failure::kLengthOutOfRange;
        return opened;
    }
    // The reader already stands behind the length word, so this copies bytes 4 to 15 of the first
    // block.
    ByteWriter(payload.get(), kPayloadInFirstBlock).bytes(head.bytes(kPayloadInFirstBlock), kPayloadInFirstBlock);
    // The buffer can be longer than this: an inner length of 20 in a 32-byte body leaves 8 bytes
    // of padding at its end.
    opened.payload_length = opened.inner_length;
    opened.payload = std::move(payload);
    return opened;
}

}  // namespace frame_codec
