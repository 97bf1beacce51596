#pragma once
// The one way the program turns a protocol message into wire bytes. Every sender goes through
// here, never through the library's SerializeTo... calls: those check required fields and abort
// the program on an incomplete message, and the client sends incomplete messages on purpose (a
// zone-server ping entry without a result carries only two of its required fields).
// Any thread, on a message that no other thread uses at the same time (the byte size is cached
// inside the message).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace google::protobuf {
class MessageLite;
}

// Writes the message body (set fields in field-number order, then kept unknown fields) to
// destination and returns its length; nullopt, with nothing written, when it does not fit in
// capacity bytes. A message with nothing set is zero bytes and may be written to a null
// destination.
std::optional<std::size_t> write_message_body(const google::protobuf::MessageLite& message,
                                              std::uint8_t* destination, std::size_t capacity);

// Appends the message body to out; false, with out unchanged, for a body larger than protobuf
// can frame (2 GiB).
bool append_message_body(const google::protobuf::MessageLite& message, std::vector<std::uint8_t>& out);
