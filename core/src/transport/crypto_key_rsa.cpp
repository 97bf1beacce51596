/*
 * Decodes two Base64 texts into big numbers, assembles them into an OpenSSL public key and
 * encrypts with it. The constructor does all the parsing, so every constructed object holds a key
 * and the const methods just read it. OpenSSL's failure codes become CryptoException here:
 * construction failures carry a fixed text, while encryption failures append an entry from
 * OpenSSL's per-thread error queue.
 */
#include "transport/crypto_key_rsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "transport/crypto_exception.h"

namespace jx::crypto::rsa {

namespace {

constexpr int kMaxDecodedBytes = 4096;
constexpr const char* kInitError = "Error initialize RSA key";
constexpr const char* kConvertError = "Error initialize RSA key(convertBase64StrToBIGNUM)";

struct EncodeContextDeleter {
    void operator()(EVP_ENCODE_CTX* context) const { EVP_ENCODE_CTX_free(context); }
};
struct ParamBuilderDeleter {
    void operator()(OSSL_PARAM_BLD* builder) const { OSSL_PARAM_BLD_free(builder); }
};
struct ParamsDeleter {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct PkeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// Takes the newest queued error, the one closest to the failing call, and then empties the
// thread's queue so that a later failure is not reported with this text.
std::string last_openssl_error()
{
    char text[256] = {};
    ERR_error_string_n(ERR_peek_last_error(), text, sizeof(text));
    ERR_clear_error();
    return text;
}

}  // namespace

void CryptoKeyRSA::BignumDeleter::operator()(bignum_st* number) const { BN_free(number); }
void CryptoKeyRSA::KeyDeleter::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

CryptoKeyRSA::Bignum CryptoKeyRSA::convertBase64StrToBIGNUM(const std::string& text)
{
    // Every 4 characters decode to at most 3 bytes; longer texts cannot fit the buffer.
    if (text.size() / 4 * 3 > static_cast<size_t>(kMaxDecodedBytes)) {
        throw exceptions::CryptoException(kConvertError);
    }
    std::unique_ptr<EVP_ENCODE_CTX, EncodeContextDeleter> context(EVP_ENCODE_CTX_new());
    if (!context) {
        throw exceptions::CryptoException(kConvertError);
    }
    // The length check admits at most 5,463 characters, which decode to no more than 4,095 bytes,
    // so both decode calls stay inside this buffer.
    unsigned char decoded[kMaxDecodedBytes + 3];
    int total = 0;
    int piece = 0;
    EVP_DecodeInit(context.get());
    // A result of 0 means that the end of the Base64 data was reached, which is a success;
    // negative values alone are errors.
    if (EVP_DecodeUpdate(context.get(), decoded, &piece, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0) {
        throw exceptions::CryptoException(kConvertError);
    }
    total += piece;
    // Fails when the characters left over do not form a whole group of 4. Both decode calls
    // overwrite piece, so it is added to total after each.
    if (EVP_DecodeFinal(context.get(), decoded + total, &piece) < 0) {
        throw exceptions::CryptoException(kConvertError);
    }
    total += piece;
    if (total <= 0) {
        throw exceptions::CryptoException(kConvertError);
    }
    // The first byte is the most significant: "AQAB" decodes to 01 00 01, which gives 65,537.
    Bignum number(BN_bin2bn(decoded, total, nullptr));
    if (!number) {
        throw exceptions::CryptoException(kConvertError);
    }
    return number;
}

CryptoKeyRSA::CryptoKeyRSA(const std::string& modulus_base64, const std::string& exponent_base64)
{
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuilderDeleter> builder(OSSL_PARAM_BLD_new());
    if (!builder) {
        throw exceptions::CryptoException(kInitError);
    }
    // The builder keeps pointers to these numbers until OSSL_PARAM_BLD_to_param has run, so they
    // must outlive that call.
    const Bignum modulus = convertBase64StrToBIGNUM(modulus_base64);
    const Bignum exponent = convertBase64StrToBIGNUM(exponent_base64);
    if (OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
        throw exceptions::CryptoException(kInitError);
    }
    std::unique_ptr<OSSL_PARAM, ParamsDeleter> params(OSSL_PARAM_BLD_to_param(builder.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        ERR_clear_error();
        throw exceptions::CryptoException(kInitError);
    }
    key_.reset(key);
}

CryptoKeyRSA::~CryptoKeyRSA() = default;

int CryptoKeyRSA::Encrypt(const uint8_t* input, uint8_t* output, int n) const
{
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    // Holds the room in output on entry and the ciphertext length on return. GetEncryptedSize
    // ignores n, so calling it before the check for a negative n does no harm. A 2,048-bit modulus
    // gives 256 here and allows up to 245 input bytes.
    size_t written = static_cast<size_t>(GetEncryptedSize(n));
    if (n < 0 || !context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(context.get(), output, &written, input, static_cast<size_t>(n)) != 1) {
        throw exceptions::CryptoException("Error encrypt RSA key - " + last_openssl_error());
    }
    return static_cast<int>(written);
}

void CryptoKeyRSA::Decrypt(const uint8_t*, uint8_t*, int) const
{
    throw exceptions::CryptoException("Error decrypt RSA key - not private key");
}

int CryptoKeyRSA::GetEncryptedSize(int) const { return EVP_PKEY_get_size(key_.get()); }

}  // namespace jx::crypto::rsa
