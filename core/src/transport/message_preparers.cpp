/*
 * Builds each outgoing frame in a single buffer: the plaintext is written behind a gap left for
 * the header, encrypted where it lies, and the header is filled in last. The buffer's offset marks
 * where the plaintext starts and its position how much there is, so encryption has to come after
 * Advance and before the offset returns to 0.
 */
#include "transport/message_preparers.h"

#include <cstring>
#include <stdexcept>

#include "transport/frame_codec.h"

namespace {

using frame_codec::kWordSize;

// After encryption the ciphertext sits behind a free length word at byte 0.
void finish_encrypted_frame(DataMessage& frame)
{
    frame.SetOffset(0);
    frame_codec::write_length(frame.GetBuffer(), frame.GetSize());
    frame.Advance(kWordSize);
}

}  // namespace

std::shared_ptr<ProtobufMessage> ProtobufMessagePreparer::Prepare(int type, const google::protobuf::MessageLite* message) const
{
    auto frame = std::make_shared<ProtobufMessage>();
    const uint32_t n = frame_codec::body_size(message);
    const uint32_t typed_size = n + frame_codec::kTypedHeaderSize;
    if (adapter_) {
        // The extra word is the gap for the length. A 10-byte body makes an 18-byte typed frame;
        // if the adapter needs 32 bytes for that, the buffer is 36 bytes and writing starts at
        // byte 4.
        frame->SetSizeAndOffset(static_cast<uint32_t>(adapter_->GetEncryptedSize(static_cast<int>(typed_size))) + kWordSize,
                                kWordSize);
    } else {
        frame->Resize(typed_size);
    }
    frame->Advance(frame_codec::write_typed_frame(frame->GetData(), frame->GetRemaining(), static_cast<uint32_t>(type), message, n));
    if (adapter_) {
        adapter_->Encrypt(*frame);
        finish_encrypted_frame(*frame);
    }
    return frame;
}

std::shared_ptr<DataMessage> DataMessagePreparer::Prepare(const uint8_t* bytes, uint32_t length) const
{
    if (!adapter_) {
        throw std::logic_error("A key frame needs the peer's RSA adapter");
    }
    auto frame = std::make_shared<DataMessage>();
    frame->SetSizeAndOffset(static_cast<uint32_t>(adapter_->GetEncryptedSize(static_cast<int>(length + kWordSize))) + kWordSize,
                            kWordSize);
    // Checked before the copy, against the space behind the length word, so that oversized input
    // throws instead of running past the buffer.
    if (length > frame->GetRemaining()) {
        throw std::length_error("Key material larger than the RSA block");
    }
    if (length > 0) {
        std::memcpy(frame->GetCurrent(), bytes, length);
        frame->Advance(length);
    }
    adapter_->Encrypt(*frame);
    finish_encrypted_frame(*frame);
    return frame;
}

std::shared_ptr<input_message> input_message_preparer::Prepare(int type, const google::protobuf::MessageLite* message) const
{
    if (!adapter_) {
        throw std::logic_error("An input frame needs the input links' AES adapter");
    }
    return prepare_clear_header_frame<input_message>(*adapter_, frame_codec::ClearHeader::kSizeThenType, type, message);
}
