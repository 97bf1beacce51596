/*
 * Encrypts a message's bytes in place under an RSA public key, taking the plaintext length from
 * the position and leaving the ciphertext length there.
 */
#include "transport/rsa_crypto_adapter.h"

#include <vector>

#include "transport/crypto_exception.h"
#include "transport/data_message.h"

RSACryptoAdapter::RSACryptoAdapter(const std::string& modulus_base64, const std::string& exponent_base64)
    : key_(modulus_base64, exponent_base64)
{
}

void RSACryptoAdapter::Decrypt(DataMessage&) {}

void RSACryptoAdapter::Encrypt(DataMessage& message)
{
    const uint32_t n = message.GetPosition();
    const int encrypted = key_.GetEncryptedSize(static_cast<int>(n));
    // Summed in 64 bits so that offset plus block size cannot wrap and pass the check.
    if (static_cast<uint64_t>(message.GetSize()) < uint64_t(message.GetOffset()) + static_cast<uint64_t>(encrypted)) {
        throw jx::crypto::exceptions::CryptoException("Message buffer has no room for the RSA block");
    }
    // The ciphertext is written over the plaintext, so the input is copied first.
    const std::vector<uint8_t> plain(message.GetData(), message.GetData() + n);
    const int written = key_.Encrypt(plain.data(), message.GetData(), static_cast<int>(n));
    message.Rewind();
    message.Advance(static_cast<uint32_t>(written));
}
