#pragma once
// The AES session cipher of a link, shared by its preparer and its collector.

#include <cstdint>

#include "transport/abstract_adapter.h"
#include "transport/crypto_key_aes.h"

class AESCryptoAdapter : public AbstractAdapter {
public:
    // Draws a fresh session key; throws jx::crypto::exceptions::CryptoException when the
    // random generator fails.
    AESCryptoAdapter() = default;

    // Decrypt and Encrypt use no per-call state of the adapter: the input links encrypt on
    // their sending thread while their collector decrypts on the receive thread.
    void Decrypt(DataMessage& message) override;
    void Encrypt(DataMessage& message) override;
    int GetEncryptedSize(int n) const override { return key_.GetEncryptedSize(n); }

    // The key-stream operations move the shared carriage: one thread, or one lock held
    // together with sending the scrambled bytes.
    void Xort(uint8_t* bytes, unsigned n) { key_.Xort(bytes, n); }
    // Reports the position at which the bytes start, so the sender can transmit it.
    void XortActualCarriage(uint8_t* bytes, unsigned n, unsigned& position);
    void XortAtCarriage(uint8_t* bytes, unsigned n, unsigned position);

    const jx::crypto::aes::CryptoKeyAES& key() const { return key_; }
    // For the key-stream users that own the adapter (the speed-test transport).
    jx::crypto::aes::CryptoKeyAES& key() { return key_; }

private:
    jx::crypto::aes::CryptoKeyAES key_;
};
