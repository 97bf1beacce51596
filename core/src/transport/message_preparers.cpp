#include "transport/message_preparers.h"

#include <cstring>
#include <stdexcept>

#include <google/protobuf/message_lite.h>

#include "protocol/message_writer.h"
#include "transport/wire_bytes.h"

namespace {

constexpr uint32_t kWord = 4;

uint32_t encoded_size(const google::protobuf::MessageLite* message)
{
    if (!message) {
        return 0;
    }
    const size_t size = message->ByteSizeLong();
    // Control frames are far below this; a body this large cannot be framed by a 32-bit length.
    if (size > (1u << 30)) {
        throw std::length_error("Message body too large to frame");
    }
    return static_cast<uint32_t>(size);
}

void write_word(DataMessage& frame, uint32_t value)
{
    store_u32le(frame.GetCurrent(), value);
    frame.Advance(kWord);
}

void write_body(DataMessage& frame, const google::protobuf::MessageLite* message, uint32_t n)
{
    if (!message || n == 0) {
        return;
    }
    const auto written = write_message_body(*message, frame.GetCurrent(), frame.GetRemaining());
    if (!written || *written != n) {
        throw std::length_error("Message body changed size while it was framed");
    }
    frame.Advance(n);
}

// After encryption the cipher text sits behind a free length word at byte 0.
void finish_encrypted_frame(DataMessage& frame)
{
    frame.SetOffset(0);
    store_u32le(frame.GetBuffer(), frame.GetSize() - kWord);
    frame.Advance(kWord);
}

}  // namespace

std::shared_ptr<ProtobufMessage> ProtobufMessagePreparer::Prepare(int type, const google::protobuf::MessageLite* message) const
{
    auto frame = std::make_shared<ProtobufMessage>();
    const uint32_t n = encoded_size(message);
    if (adapter_) {
        frame->SetSizeAndOffset(static_cast<uint32_t>(adapter_->GetEncryptedSize(static_cast<int>(n + 2 * kWord))) + kWord, kWord);
    } else {
        frame->Resize(n + 2 * kWord);
    }
    write_word(*frame, n + kWord);
    write_word(*frame, static_cast<uint32_t>(type));
    write_body(*frame, message, n);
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
    frame->SetSizeAndOffset(static_cast<uint32_t>(adapter_->GetEncryptedSize(static_cast<int>(length + kWord))) + kWord, kWord);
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
    constexpr uint32_t kHeader = 3 * kWord;
    auto frame = std::make_shared<input_message>();
    const uint32_t n = encoded_size(message);
    frame->SetSizeAndOffset(static_cast<uint32_t>(adapter_->GetEncryptedSize(static_cast<int>(n))) + kHeader, kHeader);
    write_body(*frame, message, n);
    adapter_->Encrypt(*frame);
    frame->SetOffset(0);
    uint8_t* header = frame->GetBuffer();
    store_u32le(header, frame->GetSize() - kWord);
    store_u32le(header + kWord, n);
    store_u32le(header + 2 * kWord, static_cast<uint32_t>(type));
    frame->Advance(kHeader);
    return frame;
}
