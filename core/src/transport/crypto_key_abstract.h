#pragma once
// The key interface of the session cipher: block encryption for the framing layers and the
// key-stream expansion shared by every key kind.

#include <cstdint>

namespace jx::crypto {

class CryptoKeyAbstract {
public:
    virtual ~CryptoKeyAbstract() = default;

    // Writes the ciphertext of n input bytes to output (GetEncryptedSize(n) bytes of room) and
    // returns its length. Throws exceptions::CryptoException when the key cannot encrypt.
    virtual int Encrypt(const uint8_t* input, uint8_t* output, int n) const = 0;
    virtual void Decrypt(const uint8_t* input, uint8_t* output, int n) const = 0;
    virtual int GetEncryptedSize(int n) const = 0;

    // Expands source into output_length bytes in one or more ExpandSHA256 passes, each pass
    // feeding step bytes per 32-byte block (see the .cpp for the exact schedule peers share).
    // Throws exceptions::CryptoException for a step of 0. Stateless; any thread.
    virtual void DeriveKeyStream(const uint8_t* source, int source_length, uint8_t* output,
                                 unsigned output_length, uint16_t step) const;
    // One pass: a single continuing hash context fed step source bytes per block and
    // finalised after each, every digest appended to output. Stateless; any thread.
    virtual void ExpandMD5(const uint8_t* source, int source_length, uint8_t* output,
                           unsigned output_length, uint16_t step) const;
    virtual void ExpandSHA256(const uint8_t* source, int source_length, uint8_t* output,
                              unsigned output_length, uint16_t step) const;

protected:
    CryptoKeyAbstract() = default;
    CryptoKeyAbstract(const CryptoKeyAbstract&) = default;
    CryptoKeyAbstract& operator=(const CryptoKeyAbstract&) = default;
};

}  // namespace jx::crypto
