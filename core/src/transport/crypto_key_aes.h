#pragma once
// The session key of one encrypted link: a random AES-256 key and IV, and the 32,768-byte key
// stream derived from the key, which the input links and the speed-test transport XOR over
// selected bytes at a running position (the carriage).

#include <array>
#include <cstdint>
#include <memory>

#include "transport/crypto_key_abstract.h"

namespace jx::crypto::aes {

class CryptoKeyAES : public CryptoKeyAbstract {
public:
    static constexpr uint16_t kKeyLength = 32;
    static constexpr uint16_t kIvLength = 16;
    static constexpr unsigned kKeyStreamLength = 32768;
    static constexpr uint16_t kKeyStreamStep = 1;

    // Draws the key and IV from the cryptographic random generator and derives the key
    // stream. Throws exceptions::CryptoException when the generator fails.
    CryptoKeyAES();

    // AES-256-CBC of the input padded to GetEncryptedSize(n) bytes, each pad byte holding the
    // pad count, always from the stored IV (no chaining across messages). Input and output may
    // be the same buffer. Encrypt and Decrypt touch no per-call state: one thread may encrypt
    // while another decrypts.
    int Encrypt(const uint8_t* input, uint8_t* output, int n) const override;
    // Decrypts n bytes (a multiple of 16) from the stored IV; the padding is left in place and
    // not checked. Throws exceptions::CryptoException when n is not a multiple of 16.
    void Decrypt(const uint8_t* input, uint8_t* output, int n) const override;
    // The same decryption in one pass with two destinations: the first block to first_block
    // (16 bytes), the other n - 16 bytes to rest, which must not overlap the input. A framing
    // layer reads its header from the first block and has the rest land where its payload
    // belongs, with no copy afterwards. Throws exceptions::CryptoException unless n is a
    // positive multiple of 16.
    void DecryptSplit(const uint8_t* input, int n, uint8_t* first_block, uint8_t* rest) const;
    int GetEncryptedSize(int n) const override;

    // Re-derives the key stream from the stored key. Nothing in the client needs it.
    virtual void RederiveKeyStream();

    // XORs n bytes in place with the key stream from the carriage and moves the carriage past
    // them. The carriage is the one piece of changing state: all users of one key keep their
    // Xort calls on one thread, or under one lock together with sending the bytes.
    void Xort(uint8_t* bytes, unsigned n);
    unsigned carriage() const { return carriage_; }
    void set_carriage(unsigned position) { carriage_ = position % kKeyStreamLength; }

    const uint8_t* GetKey() const { return material_.data(); }
    uint16_t GetKeyLength() const { return kKeyLength; }
    const uint8_t* GetIV() const { return material_.data() + kKeyLength; }
    uint16_t GetIVLength() const { return kIvLength; }

private:
    std::array<uint8_t, kKeyLength + kIvLength> material_{};
    std::unique_ptr<uint8_t[]> key_stream_;
    unsigned carriage_ = 0;
};

}  // namespace jx::crypto::aes
