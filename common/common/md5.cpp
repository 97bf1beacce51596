/*
 * Computes MD5 digests by supplying the compression step to BlockDigest, which gathers and pads
 * the input and calls compress() for each 64-byte block. Md5 adds the hexadecimal text on top.
 * digest() may be called repeatedly on one object, because its init() sets up again the state that
 * finalize() zeroes.
 */
#include "common/md5.h"

#include "common/hex.h"

namespace {

constexpr uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// floor(abs(sin(i + 1)) * 2^32), the table of RFC 1321.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// bits must be 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t rotate_left(uint32_t value, uint32_t bits) { return (value << bits) | (value >> (32 - bits)); }

// Built byte by byte, so the result does not depend on the host's byte order or on the alignment
// of the block.
uint32_t load_le32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace

void Md5::finalize()
{
    blocks_.finalise(digest_);
    // Must follow finalise, which reads this state; digest_ and hex_ keep the result.
    blocks_.clear();
    hex_encode(digest_, sizeof digest_, hex_);
    hex_[32] = '\0';
}

const char* Md5::digest(const void* data, size_t length)
{
    init();
    update(data, length);
    finalize();
    return hex_;
}

namespace kr_digest {

void Md5Rounds::compress(State& state, const uint8_t* block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = load_le32(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f;
        uint32_t g;
        // Each group of 16 steps uses all 16 words once, in its own order: steps 16, 17, 18 and 19
        // take words 1, 6, 11 and 0.
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        const uint32_t rotated = rotate_left(a + f + kSine[i] + words[g], kShift[i]);
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten, and b changes last.
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace kr_digest
