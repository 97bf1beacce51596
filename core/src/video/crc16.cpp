// CRC-16 of the assembled frames. A frame is up to a megabyte and every frame is checked on the
// "Video service" thread, so the checksum runs at memory speed where the processor allows:
// with carry-less multiplication the message is folded 64 bytes at a time and only the last
// 16 to 31 bytes go through the table. The folding gives exactly the table's result (the same
// polynomial arithmetic modulo 0x18005); the table alone is the fallback, chosen once.

#include <array>

#include "crs_codec.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kCrc16Polynomial = 0x8005;  // x^16 + x^15 + x^2 + 1 without the x^16 term
constexpr uint16_t kCrc16Initial = 0xFFFF;
constexpr uint16_t kCrc16FinalXor = 0xFFFF;

constexpr std::array<uint16_t, 256> make_crc16_table()
{
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ kCrc16Polynomial : crc << 1;
        table[byte] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = make_crc16_table();

// The register after the bytes, most significant bit first, without the final XOR.
uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t length)
{
    unsigned value = crc;
    for (size_t i = 0; i < length; ++i)
        value = ((value << 8) ^ kCrc16Table[((value >> 8) ^ data[i]) & 0xFF]) & 0xFFFF;
    return static_cast<uint16_t>(value);
}

#if defined(__x86_64__)

// x^k mod P, P = x^16 + 0x8005.
constexpr uint64_t x_power_mod(unsigned k)
{
    uint32_t r = 1;
    for (unsigned i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x10000 | kCrc16Polynomial;
    }
    return r;
}

constexpr size_t kLane = 16;
constexpr size_t kLanes = 4;
constexpr size_t kStride = kLane * kLanes;

// The message as a polynomial, 16 bytes at a time: byte 0 holds the highest coefficients, so
// each 16-byte load is byte-reversed into a 128-bit integer whose bit i is the coefficient of
// x^i. Folding a value v by n bits uses v * x^n = hi * x^(n+64) + lo * x^n, with both powers
// reduced modulo P: a 64-bit half times a 16-bit constant fits 128 bits, and the result is
// congruent to the original modulo P, which is all the CRC sees.
__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i fold(__m128i value, __m128i constants)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(value, constants, 0x11), _mm_clmulepi64_si128(value, constants, 0x00));
}

__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i fold_constants(unsigned bits)
{
    return _mm_set_epi64x(static_cast<long long>(x_power_mod(bits + 64)), static_cast<long long>(x_power_mod(bits)));
}

__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i load_reversed(const uint8_t* at, __m128i reverse)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

// Unused where the race detector runs (its instrumentation and the vector loads do not mix).
[[maybe_unused]] __attribute__((target("pclmul,ssse3,sse4.1"))) uint16_t crc16_folded(const uint8_t* data,
                                                                                      size_t length)
{
    if (length < kStride)
        return crc16_update(kCrc16Initial, data, length) ^ kCrc16FinalXor;
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // The initial register value is the same as XORing it into the first two message bytes.
    __m128i lane[kLanes];
    for (size_t i = 0; i < kLanes; ++i)
        lane[i] = load_reversed(data + i * kLane, reverse);
    lane[0] = _mm_xor_si128(lane[0], _mm_set_epi64x(static_cast<long long>(uint64_t{kCrc16Initial} << 48), 0));

    const __m128i by_stride = fold_constants(8 * kStride);
    size_t at = kStride;
    for (; at + kStride <= length; at += kStride)
        for (size_t i = 0; i < kLanes; ++i)
            lane[i] = _mm_xor_si128(fold(lane[i], by_stride), load_reversed(data + at + i * kLane, reverse));

    // The lanes into one, then the remaining whole 16-byte pieces.
    __m128i value = lane[kLanes - 1];
    for (size_t i = 0; i + 1 < kLanes; ++i)
        value = _mm_xor_si128(value, fold(lane[i], fold_constants(static_cast<unsigned>(8 * kLane * (kLanes - 1 - i)))));
    const __m128i by_lane = fold_constants(8 * kLane);
    for (; at + kLane <= length; at += kLane)
        value = _mm_xor_si128(fold(value, by_lane), load_reversed(data + at, reverse));

    // The folded value stands for the message up to here: its 16 bytes and the tail go through
    // the table from a zero register.
    alignas(16) uint8_t folded[kLane];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(value, reverse));
    const uint16_t crc = crc16_update(0, folded, kLane);
    return crc16_update(crc, data + at, length - at) ^ kCrc16FinalXor;
}

#endif

using crc16_function = uint16_t (*)(const uint8_t*, size_t);

crc16_function choose_crc16()
{
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
        return crc16_folded;
#endif
    return crc16_bytewise;
}

}  // namespace

uint16_t crc16_bytewise(const uint8_t* data, size_t length)
{
    return crc16_update(kCrc16Initial, data, length) ^ kCrc16FinalXor;
}

uint16_t crc16(const uint8_t* data, size_t length)
{
    static const crc16_function chosen = choose_crc16();
    return chosen(data, length);
}
