#pragma once
// An RSA public key built from the Base64 texts of its modulus and exponent, used to send a
// link's session key to its peer (PKCS#1 v1.5 encryption). It holds no private part.

#include <memory>
#include <string>

#include "transport/crypto_key_abstract.h"

struct bignum_st;
struct evp_pkey_st;

namespace jx::crypto::rsa {

class CryptoKeyRSA : public CryptoKeyAbstract {
public:
    // Throws exceptions::CryptoException "Error initialize RSA key(convertBase64StrToBIGNUM)"
    // when a text is not Base64 or decodes to nothing, and "Error initialize RSA key" when
    // OpenSSL refuses the key.
    CryptoKeyRSA(const std::string& modulus_base64, const std::string& exponent_base64);
    ~CryptoKeyRSA() override;

    // Returns the modulus size; n must not exceed it minus 11. Throws
    // exceptions::CryptoException "Error encrypt RSA key - <OpenSSL's text>" on failure.
    // Any thread: each call works on its own OpenSSL context.
    int Encrypt(const uint8_t* input, uint8_t* output, int n) const override;
    // Always throws: there is no private key to decrypt with.
    void Decrypt(const uint8_t* input, uint8_t* output, int n) const override;
    // The modulus size in bytes, whatever n is.
    int GetEncryptedSize(int n) const override;

    struct BignumDeleter {
        void operator()(bignum_st* number) const;
    };
    using Bignum = std::unique_ptr<bignum_st, BignumDeleter>;
    // The decoded text read as a big-endian unsigned integer. Decodes at most 4,096 bytes.
    static Bignum convertBase64StrToBIGNUM(const std::string& text);

private:
    struct KeyDeleter {
        void operator()(evp_pkey_st* key) const;
    };
    std::unique_ptr<evp_pkey_st, KeyDeleter> key_;
};

}  // namespace jx::crypto::rsa
