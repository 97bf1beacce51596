#include "transport/crypto_key_aes.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "transport/crypto_exception.h"

namespace jx::crypto::aes {

namespace {

constexpr int kBlockSize = 16;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

struct CipherDeleter {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// Fetched once: naming the cipher by its legacy getter makes every initialisation look the
// implementation up again, which costs as much as decrypting a small frame.
const EVP_CIPHER* aes_256_cbc()
{
    static const std::unique_ptr<EVP_CIPHER, CipherDeleter> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
    return cipher.get();
}

// A run of whole blocks of one CBC pass and where its result goes.
struct Segment {
    const uint8_t* input;
    uint8_t* output;
    int n;
};

// One CBC pass over consecutive segments, chained as one run, without OpenSSL's own padding
// (the framing pads itself). Each thread keeps one cipher context for all its passes: a pass
// sets key and IV afresh, so nothing carries over, and a key may still encrypt on one thread
// while it decrypts on another.
void run_cbc(bool encrypt, const uint8_t* key, const uint8_t* iv, std::initializer_list<Segment> segments)
{
    thread_local const CipherContext context(EVP_CIPHER_CTX_new());
    bool ok = context && aes_256_cbc() && EVP_CipherInit_ex(context.get(), aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1;
    for (const Segment& segment : segments) {
        int written = 0;
        ok = ok && EVP_CipherUpdate(context.get(), segment.output, &written, segment.input, segment.n) == 1 &&
             written == segment.n;
    }
    uint8_t nothing_left[kBlockSize];
    int final_written = 0;
    ok = ok && EVP_CipherFinal_ex(context.get(), nothing_left, &final_written) == 1 && final_written == 0;
    if (!ok) {
        throw exceptions::CryptoException(encrypt ? "AES encryption failed" : "AES decryption failed");
    }
}

}  // namespace

CryptoKeyAES::CryptoKeyAES() : key_stream_(new uint8_t[kKeyStreamLength])
{
    if (RAND_bytes(material_.data(), static_cast<int>(material_.size())) != 1) {
        throw exceptions::CryptoException("Random generator failed to create the session key");
    }
    RederiveKeyStream();
}

void CryptoKeyAES::RederiveKeyStream()
{
    DeriveKeyStream(material_.data(), kKeyLength, key_stream_.get(), kKeyStreamLength, kKeyStreamStep);
    carriage_ = 0;
}

int CryptoKeyAES::GetEncryptedSize(int n) const { return (n & ~(kBlockSize - 1)) + kBlockSize; }

int CryptoKeyAES::Encrypt(const uint8_t* input, uint8_t* output, int n) const
{
    if (n < 0) {
        throw exceptions::CryptoException("AES encryption of a negative length");
    }
    const int padded = GetEncryptedSize(n);
    std::vector<uint8_t> scratch(padded, static_cast<uint8_t>(padded - n));
    if (n > 0) {
        std::memcpy(scratch.data(), input, n);
    }
    run_cbc(true, GetKey(), GetIV(), {{scratch.data(), output, padded}});
    return padded;
}

void CryptoKeyAES::Decrypt(const uint8_t* input, uint8_t* output, int n) const
{
    if (n < 0 || n % kBlockSize != 0) {
        throw exceptions::CryptoException("AES decryption of a length that is not a multiple of 16");
    }
    if (n > 0) {
        run_cbc(false, GetKey(), GetIV(), {{input, output, n}});
    }
}

void CryptoKeyAES::DecryptSplit(const uint8_t* input, int n, uint8_t* first_block, uint8_t* rest) const
{
    if (n < kBlockSize || n % kBlockSize != 0) {
        throw exceptions::CryptoException("AES decryption of a length that is not a positive multiple of 16");
    }
    run_cbc(false, GetKey(), GetIV(), {{input, first_block, kBlockSize}, {input + kBlockSize, rest, n - kBlockSize}});
}

void CryptoKeyAES::Xort(uint8_t* bytes, unsigned n)
{
    unsigned position = carriage_;
    for (unsigned i = 0; i < n; ++i) {
        bytes[i] ^= key_stream_[position];
        position = (position + 1) % kKeyStreamLength;
    }
    carriage_ = position;
}

}  // namespace jx::crypto::aes
