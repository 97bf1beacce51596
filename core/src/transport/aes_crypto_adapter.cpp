#include "transport/aes_crypto_adapter.h"

#include <cstring>
#include <vector>

#include "logger/logger.h"
#include "transport/crypto_exception.h"
#include "transport/data_message.h"
#include "transport/wire_bytes.h"

namespace {

constexpr uint32_t kBlockSize = 16;
constexpr uint32_t kLengthField = 4;
// The smallest payload a frame can carry: its message type.
constexpr uint32_t kMinimumPayload = 4;

}  // namespace

void AESCryptoAdapter::Decrypt(DataMessage& message)
{
    if (!message.IsComplete()) {
        KR_LOG(KR_LOG_WARNING, "Message is not valid to decrypt");
        return;
    }
    const uint32_t size = message.GetSize();
    if (size == 0 || size % kBlockSize != 0) {
        KR_LOG(KR_LOG_WARNING, "Encrypted message of %u bytes is not a whole number of AES blocks", size);
        message.Clear();
        return;
    }
    std::vector<uint8_t> plain(size);
    key_.Decrypt(message.GetBuffer(), plain.data(), static_cast<int>(size));
    message.Clear();
    const uint32_t length = load_u32le(plain.data());
    if (length < kMinimumPayload || length > size - kLengthField) {
        KR_LOG(KR_LOG_WARNING, "Decrypt message size > general size");
        return;
    }
    message.Resize(length);
    std::memcpy(message.GetCurrent(), plain.data() + kLengthField, length);
    message.Advance(length);
}

void AESCryptoAdapter::Encrypt(DataMessage& message)
{
    const int n = static_cast<int>(message.GetPosition());
    const int encrypted = key_.GetEncryptedSize(n);
    if (static_cast<uint64_t>(message.GetSize()) < uint64_t(message.GetOffset()) + static_cast<uint64_t>(encrypted)) {
        throw jx::crypto::exceptions::CryptoException("Message buffer has no room for its ciphertext");
    }
    const int written = key_.Encrypt(message.GetData(), message.GetData(), n);
    message.Rewind();
    message.Advance(static_cast<uint32_t>(written));
}

void AESCryptoAdapter::XortActualCarriage(uint8_t* bytes, unsigned n, unsigned& position)
{
    position = key_.carriage();
    key_.Xort(bytes, n);
}

void AESCryptoAdapter::XortAtCarriage(uint8_t* bytes, unsigned n, unsigned position)
{
    key_.set_carriage(position);
    key_.Xort(bytes, n);
}
