// MD5 against the RFC 1321 test suite; incremental input gives the same digest.

#include <gtest/gtest.h>

#include <string>

#include "common/md5.h"

namespace {

// The empty string is a row of its own, since the digest must then come from padding alone. At 62
// bytes the mixed alphabet no longer leaves room for the padding in one 64-byte block, and the 80
// digits fill more than a block by themselves.
const std::pair<const char*, const char*> kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesTheRfc1321Suite)
{
    // One object serves all rows, so a digest() that kept state from the row before would fail
    // from the second row on.
    Md5 md5;
    for (const auto& [input, digest] : kRfc1321Suite)
        EXPECT_STREQ(md5.digest(input, std::string(input).size()), digest) << '"' << input << '"';
}

TEST(Md5, ByteByByteEqualsOneCallAcrossBlockBoundaries)
{
    // Lengths around the 56-byte padding limit and the 64-byte block.
    for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        std::string text(length, '\0');
        // The step of 7 makes neighbouring blocks differ: the first starts with 3, the second with
        // 64 * 7 + 3 = 451, cut to 195.
        for (size_t i = 0; i < length; ++i)
            text[i] = static_cast<char>(i * 7 + 3);
        Md5 whole;
        const std::string expected = whole.digest(text.data(), text.size());
        Md5 pieces;
        // init() comes before the first update(), and hex() is read after finalize(). With length
        // 0 no update() runs at all.
        pieces.init();
        for (char c : text)
            pieces.update(&c, 1);
        pieces.finalize();
        EXPECT_EQ(std::string(pieces.hex()), expected) << length;
    }
}

}  // namespace
