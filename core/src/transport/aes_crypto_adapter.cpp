/*
 * Opens and seals whole messages with the session key, and scrambles runs of bytes with its key
 * stream. Encrypt works inside the message's own buffer, while Decrypt swaps in a new payload.
 */
#include "transport/aes_crypto_adapter.h"

#include "logger/logger.h"
#include "transport/crypto_exception.h"
#include "transport/data_message.h"
#include "transport/frame_codec.h"

void AESCryptoAdapter::Decrypt(DataMessage& message)
{
    if (!message.IsComplete()) {
        KR_LOG(KR_LOG_WARNING, "Message is not valid to decrypt");
        return;
    }
    // A received payload must at least hold its message type.
    frame_codec::OpenedFrame opened =
        frame_codec::open_encrypted_frame(key_, message.GetBuffer(), message.GetSize(), frame_codec::kWordSize);
    switch (opened.failure) {
    case frame_codec::OpenedFrame::Failure::kNone:
        // The payload is moved into the message, so opened must not be used for it afterwards.
        message.Adopt(std::move(opened.payload), opened.payload_length);
        return;
    case frame_codec::OpenedFrame::Failure::kNotWholeBlocks:
        KR_LOG(KR_LOG_WARNING, "Encrypted message of %u bytes is not a whole number of AES blocks", message.GetSize());
        break;
    case frame_codec::OpenedFrame::Failure::kLengthOutOfRange:
        KR_LOG(KR_LOG_WARNING, "Decrypt message size > general size");
        break;
    }
    // Reached only after a failed opening, as success has returned above.
    message.Clear();
}

void AESCryptoAdapter::Encrypt(DataMessage& message)
{
    const int n = static_cast<int>(message.GetPosition());
    const int encrypted = key_.GetEncryptedSize(n);
    // The sum is formed in 64 bits so that it cannot wrap: offset 16 with 32 bytes of ciphertext
    // needs a size of 48.
    if (static_cast<uint64_t>(message.GetSize()) < uint64_t(message.GetOffset()) + static_cast<uint64_t>(encrypted)) {
        throw jx::crypto::exceptions::CryptoException("Message buffer has no room for its ciphertext");
    }
    const int written = key_.Encrypt(message.GetData(), message.GetData(), n);
    // Without the rewind the plaintext length would still count in the position.
    message.Rewind();
    message.Advance(static_cast<uint32_t>(written));
}

void AESCryptoAdapter::XortActualCarriage(uint8_t* bytes, unsigned n, unsigned& position)
{
    // Read before Xort moves the carriage past these bytes.
    position = key_.carriage();
    key_.Xort(bytes, n);
}

void AESCryptoAdapter::XortAtCarriage(uint8_t* bytes, unsigned n, unsigned position)
{
    // Set first, so the bytes meet the key stream at the position given by the caller.
    key_.set_carriage(position);
    key_.Xort(bytes, n);
}
