#pragma once
// The one home of the frame layouts the control, input and speed-test links share. Every length
// word, type word and body boundary of a frame is written and read here, through the
// bounds-checked ByteReader / ByteWriter; the preparers, the collector, the AES adapter and the
// speed-test transport only place buffers and run the ciphers. Pure functions; any thread.
//
//   length-prefixed frame  [N][N bytes]                 every frame on every link
//   typed frame            [n + 4][type][n body bytes]  plain control frame; the plaintext of an
//                                                       encrypted one (padded behind the body)
//   clear-header frame     [E + 8][n][type][E bytes]    the client's frames on the input links
//                          [E + 8][type][n][E bytes]    speed-test SendWithClearHeader
//   received payload       [type][body]                 what a complete received frame holds

#include <cstdint>
#include <memory>
#include <optional>

namespace google::protobuf {
class MessageLite;
}
namespace jx::crypto::aes {
class CryptoKeyAES;
}
class DataMessage;

namespace frame_codec {

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kTypedHeaderSize = 2 * kWordSize;  // [n + 4][type]
constexpr uint32_t kClearHeaderSize = 3 * kWordSize;  // [E + 8][n][type] or [E + 8][type][n]

// The order of the two words in clear in front of the ciphertext of a clear-header frame.
enum class ClearHeader {
    kSizeThenType,  // input links
    kTypeThenSize,  // speed-test SendWithClearHeader
};

// ---- the length word in front of every frame ----

// N of a complete 4-byte length word.
uint32_t read_length(const uint8_t* word);
// Writes N = frame_size - 4 into the first word of a frame of frame_size (at least 4) bytes.
void write_length(uint8_t* frame, uint32_t frame_size);
// A new complete frame [length][bytes].
std::shared_ptr<DataMessage> length_prefixed(const uint8_t* bytes, uint32_t length);

// ---- bodies ----

// The encoded size of a message body; 0 for none. Throws std::length_error for a body no
// 32-bit length word can frame.
uint32_t body_size(const google::protobuf::MessageLite* message);
// Writes the n-byte body of message (none for null) at out. Throws std::length_error when it
// does not fit capacity bytes or does not encode to n bytes.
void write_body(uint8_t* out, uint32_t capacity, const google::protobuf::MessageLite* message, uint32_t n);

// ---- building ----

// Writes [n + 4][type][body] at out and returns its size, n + 8. Throws std::length_error when
// capacity is too small.
uint32_t write_typed_frame(uint8_t* out, uint32_t capacity, uint32_t type, const google::protobuf::MessageLite* message,
                           uint32_t n);
// Writes [frame_size - 4] and the two words in clear, in the layout's order, in front of a
// clear-header frame whose ciphertext is in place.
void write_clear_header(uint8_t* frame, uint32_t frame_size, ClearHeader layout, uint32_t n, uint32_t type);

// ---- reading ----

// The type word of a received payload [type][body]; nullopt when it is shorter than a word.
std::optional<uint32_t> read_type(const uint8_t* payload, uint32_t size);

// The outcome of opening an encrypted frame: on success payload holds the [type][body] payload
// in its first payload_length bytes (the buffer may be longer).
struct OpenedFrame {
    enum class Failure {
        kNone,
        kNotWholeBlocks,    // the body is empty or not a multiple of the AES block
        kLengthOutOfRange,  // the inner length is below the minimum or beyond the plaintext
    };

    Failure failure = Failure::kNone;
    uint32_t inner_length = 0;    // the length word read from the plaintext (when decrypted)
    uint32_t payload_length = 0;  // inner_length on success, else 0
    std::unique_ptr<uint8_t[]> payload;
};
// Decrypts the size-byte ciphertext body of an encrypted frame straight into a new payload
// buffer (no copy after the decryption) and checks its inner length word before anything uses
// it: minimum_payload <= length <= size - 4.
OpenedFrame open_encrypted_frame(const jx::crypto::aes::CryptoKeyAES& key, const uint8_t* body, uint32_t size,
                                 uint32_t minimum_payload);

}  // namespace frame_codec
