#pragma once
// XOR kernels over byte runs, written with wide vector types so that one step handles 32 bytes
// (one AVX2 register or two SSE registers; 64-byte vectors get split by the compiler's tuning
// and were slower). They are always inlined: the
// functions that call them are compiled once per instruction set (target_clones), and each
// copy gets its own kernels.
//
// A run that is not a multiple of the step ends with one step that overlaps the previous one.
// Its value is computed from the original bytes before anything is stored and written last,
// so the overlapped bytes get the same value twice. That needs dst to overlap no source.

#include <cstddef>
#include <cstdint>
#include <cstring>

// Vectors go into the kernels by reference: a 32-byte vector passed by value is a parameter
// whose calling convention depends on the instruction set, which GCC notes at every copy.

namespace block_xor {

typedef uint8_t v32 __attribute__((vector_size(32)));

#define KR_XOR_INLINE inline __attribute__((always_inline))

template <typename V>
KR_XOR_INLINE V load(const uint8_t* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
KR_XOR_INLINE void store(uint8_t* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

template <typename V>
KR_XOR_INLINE V xor_sources(const V& start, const uint8_t* const* sources, int count, size_t offset)
{
    V acc = start;
    for (int s = 0; s < count; ++s)
        acc ^= load<V>(sources[s] + offset);
    return acc;
}

// dst = (accumulate ? dst : 0) ^ sources[0] ^ ... ^ sources[count-1], for len >= sizeof(V).
template <typename V, bool accumulate>
KR_XOR_INLINE void combine_wide(uint8_t* dst, const uint8_t* const* sources, int count, size_t len)
{
    constexpr size_t step = sizeof(V);
    const size_t last = len - step;
    const bool ragged = len % step != 0;
    V tail{};
    if (ragged)
        tail = xor_sources<V>(accumulate ? load<V>(dst + last) : V{}, sources, count, last);
    for (size_t offset = 0; offset + step <= len; offset += step)
        store<V>(dst + offset, xor_sources<V>(accumulate ? load<V>(dst + offset) : V{}, sources, count, offset));
    if (ragged)
        store<V>(dst + last, tail);
}

// Runs of at least kWideBlock bytes go kWideBlock bytes at a time with four accumulators per
// source pointer read, which keeps the loop bound by the loads rather than by its bookkeeping.
constexpr size_t kWideBlock = 4 * sizeof(v32);

template <bool accumulate>
KR_XOR_INLINE void combine_blocks(uint8_t* dst, const uint8_t* const* sources, int count, size_t offset)
{
    constexpr size_t w = sizeof(v32);
    v32 a0{}, a1{}, a2{}, a3{};
    if (accumulate) {
        a0 = load<v32>(dst + offset);
        a1 = load<v32>(dst + offset + w);
        a2 = load<v32>(dst + offset + 2 * w);
        a3 = load<v32>(dst + offset + 3 * w);
    }
    for (int s = 0; s < count; ++s) {
        const uint8_t* source = sources[s] + offset;
        a0 ^= load<v32>(source);
        a1 ^= load<v32>(source + w);
        a2 ^= load<v32>(source + 2 * w);
        a3 ^= load<v32>(source + 3 * w);
    }
    store<v32>(dst + offset, a0);
    store<v32>(dst + offset + w, a1);
    store<v32>(dst + offset + 2 * w, a2);
    store<v32>(dst + offset + 3 * w, a3);
}

template <bool accumulate>
KR_XOR_INLINE void combine(uint8_t* dst, const uint8_t* const* sources, int count, size_t len)
{
    if (len < sizeof(v32)) {
        if (len >= sizeof(uint64_t)) {
            combine_wide<uint64_t, accumulate>(dst, sources, count, len);
            return;
        }
        for (size_t i = 0; i < len; ++i) {
            uint8_t acc = accumulate ? dst[i] : 0;
            for (int s = 0; s < count; ++s)
                acc ^= sources[s][i];
            dst[i] = acc;
        }
        return;
    }
    // The part beyond the whole kWideBlock runs goes in single vectors; its last vector may
    // overlap, so it is computed first and stored last (see above).
    const size_t blocks_end = len / kWideBlock * kWideBlock;
    const size_t last = len - sizeof(v32);
    const bool ragged = len % sizeof(v32) != 0;
    v32 tail{};
    if (ragged)
        tail = xor_sources<v32>(accumulate ? load<v32>(dst + last) : v32{}, sources, count, last);
    for (size_t offset = 0; offset < blocks_end; offset += kWideBlock)
        combine_blocks<accumulate>(dst, sources, count, offset);
    for (size_t offset = blocks_end; offset + sizeof(v32) <= len; offset += sizeof(v32))
        store<v32>(dst + offset, xor_sources<v32>(accumulate ? load<v32>(dst + offset) : v32{}, sources, count, offset));
    if (ragged)
        store<v32>(dst + last, tail);
}

// dst ^= sources[0] ^ ... ^ sources[count-1]
KR_XOR_INLINE void xor_into(uint8_t* dst, const uint8_t* const* sources, int count, size_t len)
{
    combine<true>(dst, sources, count, len);
}

// dst = sources[0] ^ ... ^ sources[count-1]
KR_XOR_INLINE void assign_xor(uint8_t* dst, const uint8_t* const* sources, int count, size_t len)
{
    combine<false>(dst, sources, count, len);
}

#undef KR_XOR_INLINE

}  // namespace block_xor
