#pragma once
// XOR kernels over byte runs, written with wide vector types so that one step handles 32 bytes
// (two SSE or one AVX2 register). They are always inlined: the functions that call them are
// compiled once per instruction set (target_clones), and each copy gets its own kernels.
// The runs may have any length and alignment; dst must not overlap a or b unless it equals them.

#include <cstddef>
#include <cstdint>
#include <cstring>

// Returning 32-byte vectors from inline functions is fine here: the kernels never cross an ABI
// boundary, so the note about the AVX calling convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace block_xor {

typedef uint8_t wide __attribute__((vector_size(32)));
constexpr size_t kWide = sizeof(wide);

#define KR_XOR_INLINE inline __attribute__((always_inline))

KR_XOR_INLINE wide load(const uint8_t* p)
{
    wide v;
    std::memcpy(&v, p, kWide);
    return v;
}

KR_XOR_INLINE void store(uint8_t* p, wide v) { std::memcpy(p, &v, kWide); }

KR_XOR_INLINE uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

KR_XOR_INLINE void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// dst ^= a
KR_XOR_INLINE void xor_into(uint8_t* dst, const uint8_t* a, size_t n)
{
    size_t i = 0;
    for (; i + 4 * kWide <= n; i += 4 * kWide) {
        wide d0 = load(dst + i) ^ load(a + i);
        wide d1 = load(dst + i + kWide) ^ load(a + i + kWide);
        wide d2 = load(dst + i + 2 * kWide) ^ load(a + i + 2 * kWide);
        wide d3 = load(dst + i + 3 * kWide) ^ load(a + i + 3 * kWide);
        store(dst + i, d0);
        store(dst + i + kWide, d1);
        store(dst + i + 2 * kWide, d2);
        store(dst + i + 3 * kWide, d3);
    }
    for (; i + kWide <= n; i += kWide)
        store(dst + i, load(dst + i) ^ load(a + i));
    for (; i + 8 <= n; i += 8)
        store64(dst + i, load64(dst + i) ^ load64(a + i));
    for (; i < n; ++i)
        dst[i] ^= a[i];
}

// dst ^= a ^ b
KR_XOR_INLINE void xor2_into(uint8_t* dst, const uint8_t* a, const uint8_t* b, size_t n)
{
    size_t i = 0;
    for (; i + 2 * kWide <= n; i += 2 * kWide) {
        wide d0 = load(dst + i) ^ load(a + i) ^ load(b + i);
        wide d1 = load(dst + i + kWide) ^ load(a + i + kWide) ^ load(b + i + kWide);
        store(dst + i, d0);
        store(dst + i + kWide, d1);
    }
    for (; i + kWide <= n; i += kWide)
        store(dst + i, load(dst + i) ^ load(a + i) ^ load(b + i));
    for (; i + 8 <= n; i += 8)
        store64(dst + i, load64(dst + i) ^ load64(a + i) ^ load64(b + i));
    for (; i < n; ++i)
        dst[i] ^= a[i] ^ b[i];
}

// dst = a ^ b
KR_XOR_INLINE void assign_xor(uint8_t* dst, const uint8_t* a, const uint8_t* b, size_t n)
{
    size_t i = 0;
    for (; i + kWide <= n; i += kWide)
        store(dst + i, load(a + i) ^ load(b + i));
    for (; i + 8 <= n; i += 8)
        store64(dst + i, load64(a + i) ^ load64(b + i));
    for (; i < n; ++i)
        dst[i] = a[i] ^ b[i];
}

#undef KR_XOR_INLINE

}  // namespace block_xor

#pragma GCC diagnostic pop
