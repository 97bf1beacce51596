#pragma once
// The key-exchange cipher: encrypts a link's session key and IV under the peer's RSA public
// key. Built anew for each exchange; one thread.

#include <string>

#include "transport/abstract_adapter.h"
#include "transport/crypto_key_rsa.h"

class RSACryptoAdapter : public AbstractAdapter {
public:
    // Throws jx::crypto::exceptions::CryptoException for a modulus or exponent OpenSSL refuses.
    RSACryptoAdapter(const std::string& modulus_base64, const std::string& exponent_base64);

    // Nothing to do: the peer never sends under this key.
    void Decrypt(DataMessage& message) override;
    // RSA-encrypts the position bytes at GetData in place (the buffer holds the modulus size).
    void Encrypt(DataMessage& message) override;
    int GetEncryptedSize(int n) const override { return key_.GetEncryptedSize(n); }

private:
    jx::crypto::rsa::CryptoKeyRSA key_;
};
