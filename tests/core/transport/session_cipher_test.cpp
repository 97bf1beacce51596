// The session cipher: AES frames against the openssl command line, RSA key frames opened by
// "openssl pkeyutl", and the key stream against two independent references (OpenSSL's own
// SHA-256 context and the Python peer library).

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED  // the legacy SHA-256 context is the reference for the key stream
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <numeric>

#include "framing_fixtures.h"
#include "transport/aes_crypto_adapter.h"
#include "transport/continuing_digest.h"
#include "transport/crypto_exception.h"
#include "transport/crypto_key_aes.h"
#include "transport/crypto_key_rsa.h"

using jx::crypto::aes::CryptoKeyAES;
using jx::crypto::exceptions::CryptoException;
using jx::crypto::rsa::CryptoKeyRSA;

namespace {

// Counts upward from first and wraps after 255, so the 300-byte inputs below are well defined.
Bytes sequence(size_t n, uint8_t first = 0)
{
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The buffer is sized by GetEncryptedSize before the call and then cut to the length Encrypt
// reports, so a disagreement between the two shows up in the comparisons.
Bytes encrypt(const CryptoKeyAES& key, const Bytes& plain)
{
    Bytes out(static_cast<size_t>(key.GetEncryptedSize(static_cast<int>(plain.size()))));
    out.resize(static_cast<size_t>(key.Encrypt(plain.data(), out.data(), static_cast<int>(plain.size()))));
    return out;
}

// The result is as long as the ciphertext, because Decrypt does not strip the padding.
Bytes decrypt(const CryptoKeyAES& key, const Bytes& cipher_text)
{
    Bytes out(cipher_text.size());
    key.Decrypt(cipher_text.data(), out.data(), static_cast<int>(out.size()));
    return out;
}

// The stream bytes at a position, read by XORing zeros there.
Bytes stream_at(CryptoKeyAES& key, unsigned position, unsigned n)
{
    Bytes zeros(n, 0);
    key.set_carriage(position);
    key.Xort(zeros.data(), n);
    return zeros;
}

// A 1.0-era SHA-256 context updated and finalised per block without re-initialisation: what
// the service's peers do.
Bytes legacy_expand(const Bytes& source, size_t output_length)
{
    SHA256_CTX context;
    SHA256_Init(&context);
    Bytes out;
    for (size_t k = 0; out.size() < output_length && k < source.size(); ++k) {
        uint8_t digest[32];
        SHA256_Update(&context, &source[k], 1);
        SHA256_Final(digest, &context);
        out.insert(out.end(), digest, digest + 32);
    }
    out.resize(std::min(out.size(), output_length));
    return out;
}

}  // namespace

TEST(CryptoKeyAES, EncryptedSizeAddsOneToSixteenBytes)
{
    const CryptoKeyAES key;
    // The size is the next multiple of 16 strictly above n, so 15 gives 16 but 16 gives 32.
    const std::pair<int, int> cases[] = {{0, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}};
    for (const auto& [n, expected] : cases) {
        EXPECT_EQ(key.GetEncryptedSize(n), expected) << n;
    }
}

TEST(CryptoKeyAES, SixteenBytesGainAWholePaddingBlockAndTheIvIsNotChained)
{
    const CryptoKeyAES key;
    const Bytes plain = sequence(16, 1);
    const Bytes first = encrypt(key, plain);
    ASSERT_EQ(first.size(), 32u);
    // Equal results for equal input show that each call starts again from the same IV, so a frame
    // can be decrypted without the ones before it.
    EXPECT_EQ(first, encrypt(key, plain));
    const Bytes opened = decrypt(key, first);
    EXPECT_EQ(Bytes(opened.begin(), opened.begin() + 16), plain);
    EXPECT_EQ(Bytes(opened.begin() + 16, opened.end()), Bytes(16, 16));

    Bytes in_place = plain;
    // Encrypting in place needs room for the padding block as well, so the 16-byte buffer grows to
    // 32 first.
    in_place.resize(32);
    EXPECT_EQ(key.Encrypt(in_place.data(), in_place.data(), 16), 32);
    EXPECT_EQ(in_place, first);
}

TEST(CryptoKeyAES, MatchesOpensslCommandLine)
{
    const CryptoKeyAES key;
    const TempFolder folder;
    // The sizes cover an empty input, a partial block, an exact block that gains a whole padding
    // block, and a longer run where 100 bytes become 112.
    for (size_t n : {0u, 5u, 16u, 100u}) {
        const Bytes plain = sequence(n, 7);
        write_file(in_folder(folder, "plain.bin"), plain);
        const CommandResult run = run_command({"/usr/bin/openssl", "enc", "-aes-256-cbc", "-K",
                                               to_hex(key.GetKey(), key.GetKeyLength()), "-iv",
                                               to_hex(key.GetIV(), key.GetIVLength()), "-in", in_folder(folder, "plain.bin"),
                                               "-out", in_folder(folder, "cipher.bin")});
        ASSERT_EQ(run.exit_status, 0);
        EXPECT_EQ(encrypt(key, plain), read_file(in_folder(folder, "cipher.bin"))) << n;
    }
}

TEST(CryptoKeyAES, DecryptRefusesPartialBlocks)
{
    const CryptoKeyAES key;
    Bytes data(20);
    EXPECT_THROW(key.Decrypt(data.data(), data.data(), 20), CryptoException);
    uint8_t first[16];
    // DecryptSplit refuses 0 as well as 20: its first block goes to a separate place, so at least
    // one whole block must be there.
    for (int n : {0, 20})
        EXPECT_THROW(key.DecryptSplit(data.data(), n, first, data.data()), CryptoException) << n;
}

// The split decryption is one CBC run: its two parts are the whole decryption.
TEST(CryptoKeyAES, SplitDecryptionIsTheWholeDecryptionInTwoPlaces)
{
    const CryptoKeyAES key;
    // For 1 and 15 bytes the ciphertext is a single block, so the second part is empty. For 100
    // bytes it is 112, split into 16 and 96.
    for (size_t n : {1u, 15u, 16u, 100u}) {
        const Bytes cipher_text = encrypt(key, sequence(n, 3));
        Bytes whole(cipher_text.size());
        key.Decrypt(cipher_text.data(), whole.data(), static_cast<int>(whole.size()));
        Bytes first(16);
        Bytes rest(cipher_text.size() - 16);
        key.DecryptSplit(cipher_text.data(), static_cast<int>(cipher_text.size()), first.data(), rest.data());
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_EQ(first, whole) << n;
    }
}

TEST(CryptoKeyAES, EachKeyIsFresh)
{
    const CryptoKeyAES a;
    const CryptoKeyAES b;
    EXPECT_NE(to_hex(a.GetKey(), 32), to_hex(b.GetKey(), 32));
    EXPECT_NE(to_hex(a.GetIV(), 16), to_hex(b.GetIV(), 16));
}

TEST(ContinuingDigest, OneFinaliseIsThePlainDigest)
{
    // The lengths surround the points where the digest padding changes. Up to 55 bytes, the marker
    // byte and the 8-byte length still fit into the same 64-byte block, while 56 needs another
    // one; 63 to 65 cross the block edge itself.
    for (size_t n : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 300u}) {
        const Bytes data = sequence(n, 3);
        uint8_t ours[32];
        uint8_t reference[32];
        // A new object for every length matters, because this digest carries its state on past
        // finalise and would not start over.
        jx::crypto::ContinuingSha256 sha;
        sha.update(data.data(), n);
        sha.finalise(ours);
        EVP_Digest(data.data(), n, reference, nullptr, EVP_sha256(), nullptr);
        EXPECT_EQ(to_hex(ours, 32), to_hex(reference, 32)) << n;

        jx::crypto::ContinuingMd5 md5;
        md5.update(data.data(), n);
        md5.finalise(ours);
        EVP_Digest(data.data(), n, reference, nullptr, EVP_md5(), nullptr);
        EXPECT_EQ(to_hex(ours, 16), to_hex(reference, 16)) << n;
    }
}

TEST(KeyStream, ExpansionMatchesALegacySha256Context)
{
    const CryptoKeyAES key;
    const Bytes source = sequence(32, 9);
    Bytes ours(1024);
    // The 32 source bytes at 32 output bytes each fill exactly 1,024.
    key.ExpandSHA256(source.data(), 32, ours.data(), 1024, 1);
    EXPECT_EQ(ours, legacy_expand(source, 1024));

    // The session stream is two such passes: 32 -> 1,024 -> 32,768 bytes.
    Bytes stream(CryptoKeyAES::kKeyStreamLength);
    key.DeriveKeyStream(source.data(), 32, stream.data(), CryptoKeyAES::kKeyStreamLength, 1);
    EXPECT_EQ(stream, legacy_expand(legacy_expand(source, 1024), CryptoKeyAES::kKeyStreamLength));
}

TEST(KeyStream, Md5ExpansionStartsWithThePlainDigest)
{
    const CryptoKeyAES key;
    const Bytes source = sequence(4, 1);
    Bytes out(64);
    key.ExpandMD5(source.data(), 4, out.data(), 64, 1);
    uint8_t first[16];
    // The first 16 output bytes depend on the first source byte alone, hence the length of 1.
    MD5(source.data(), 1, first);
    EXPECT_EQ(to_hex(out.data(), 16), to_hex(first, 16));
    EXPECT_NE(to_hex(out.data() + 16, 16), to_hex(first, 16));
}

TEST(KeyStream, SessionStreamMatchesThePythonReference)
{
    CryptoKeyAES key;
    const struct {
        unsigned position, length;
    } windows[] = {{0, 64}, {1000, 48}, {32760, 16}};
    for (const auto& window : windows) {
        const auto reference = python_key_stream(key.GetKey(), key.GetKeyLength(), window.position, window.length);
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(stream_at(key, window.position, window.length), *reference) << window.position;
    }
}

TEST(KeyStream, CarriageReportsAdvancesAndWraps)
{
    AESCryptoAdapter adapter;
    Bytes bytes = sequence(10);
    // The starting value 99 is neither of the expected results, so the first check proves that the
    // call writes the position. It reports where the stream stood before the bytes were processed.
    unsigned position = 99;
    adapter.XortActualCarriage(bytes.data(), 10, position);
    EXPECT_EQ(position, 0u);
    adapter.XortActualCarriage(bytes.data(), 10, position);
    EXPECT_EQ(position, 10u);

    Bytes tail(2, 0);
    Bytes head(2, 0);
    adapter.XortAtCarriage(tail.data(), 2, 32766);
    adapter.XortAtCarriage(head.data(), 2, 0);
    // The two halves are read separately first, from the last two bytes and the first two bytes of
    // the stream, and the four-byte read across the end must join them.
    Bytes wrapped(4, 0);
    adapter.XortAtCarriage(wrapped.data(), 4, 32766);
    EXPECT_EQ(wrapped, (Bytes{tail[0], tail[1], head[0], head[1]}));
    // A length of 0 reports the position without moving it. After 32,766 + 4 the carriage has
    // wrapped to 2.
    adapter.XortActualCarriage(bytes.data(), 0, position);
    EXPECT_EQ(position, 2u);

    const Bytes original = sequence(100, 5);
    Bytes twice = original;
    adapter.XortAtCarriage(twice.data(), 100, 500);
    EXPECT_NE(twice, original);
    // XOR undoes itself only with the same stream bytes, so both calls must name the same
    // position.
    adapter.XortAtCarriage(twice.data(), 100, 500);
    EXPECT_EQ(twice, original);
}

class CryptoKeyRSATest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(key()->modulus_base64.empty()) << "openssl could not make a test key"; }

    static const TestRsaKey* key() { return &shared_test_rsa_key(); }
};

TEST_F(CryptoKeyRSATest, KeyAndIvBlocksOpenWithOpensslPkeyutl)
{
    const CryptoKeyRSA rsa(key()->modulus_base64, "AQAB");
    const CryptoKeyAES session;
    for (const auto& [material, length] : {std::pair{session.GetKey(), 32}, std::pair{session.GetIV(), 16}}) {
        Bytes block(128);
        // Whatever the length of the material, the result fills one 128-byte RSA block.
        ASSERT_EQ(rsa.Encrypt(material, block.data(), length), 128);
        const auto opened = openssl_rsa_decrypt(*key(), block.data(), block.size());
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, Bytes(material, material + length));
    }
    EXPECT_EQ(rsa.GetEncryptedSize(0), 128);
    // The reported size is fixed and says nothing about what fits: an input of 118 bytes is
    // already refused in the next test.
    EXPECT_EQ(rsa.GetEncryptedSize(5000), 128);
}

TEST_F(CryptoKeyRSATest, FailuresCarryTheirTexts)
{
    // Returns the text as a std::string because the pointer from what() is not valid once the
    // exception is gone. Exceptions of other types are not caught and fail the test.
    const auto what_of = [](auto&& action) -> std::string {
        try {
            action();
        } catch (const CryptoException& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(what_of([] { CryptoKeyRSA("not base64 !!", "AQAB"); }),
              "CryptoException: Error initialize RSA key(convertBase64StrToBIGNUM)");
    // A key missing from the settings reaches the key exchange as an empty text.
    EXPECT_EQ(what_of([] { CryptoKeyRSA("", "AQAB"); }),
              "CryptoException: Error initialize RSA key(convertBase64StrToBIGNUM)");
    const CryptoKeyRSA rsa(key()->modulus_base64, "AQAB");
    Bytes block(128);
    // This key was built from a modulus and a public exponent only, so decrypting is refused with
    // a clear text.
    EXPECT_EQ(what_of([&] { rsa.Decrypt(block.data(), block.data(), 128); }),
              "CryptoException: Error decrypt RSA key - not private key");
    const Bytes too_long(118);
    // 118 bytes are fewer than the 128 of the block, but padding needs part of that room. Only the
    // start of the message is compared, which leaves the detail after the dash free.
    EXPECT_EQ(what_of([&] { rsa.Encrypt(too_long.data(), block.data(), 118); }).rfind("CryptoException: Error encrypt RSA key - ", 0),
              0u);
}
