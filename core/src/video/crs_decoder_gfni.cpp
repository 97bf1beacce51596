// The redundancy decoder's block phase with GFNI. The code multiplies a block by a field
// element e as a bit matrix across its eight sub-blocks: bit b of byte p of output sub-block i
// is the parity of the bits b of byte p of the sub-blocks n selected by bit n of e * 2^i. Seen
// "transposed", with one byte per (position p, bit b) whose bit n is bit b of byte p of
// sub-block n, that is the same 8 x 8 matrix applied to every byte, which is exactly what
// GF2P8AFFINEQB does for 64 bytes in one instruction, whatever the field's polynomial.
//
// So each slice of 32 positions of every block taking part is transposed once (a byte
// permutation and an affine transform with the data as matrix), the reduction and elimination
// run as affine multiply-and-XOR on the transposed bytes, and the recovery blocks are
// transposed back. The operations and their order are those of the portable block phase, so
// the results are identical.

#include "crs_decode_plan.h"

#include <algorithm>
#include <mutex>

#include "gf256.h"

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define KR_HAVE_GFNI_PATH 1
#include <immintrin.h>
// GCC 12 reports the intrinsics' own "undefined" pass-through operands as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace crs_detail {

#if KR_HAVE_GFNI_PATH

namespace {

#define KR_GFNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,gfni")))

constexpr size_t kTilePositions = 8;  // one 64-byte register: 8 positions x 8 sub-blocks
constexpr size_t kTiles = 4;          // per slice
constexpr size_t kSlicePositions = kTilePositions * kTiles;
constexpr int kDataBatch = 4;         // data blocks held transposed at once

// The affine matrix of each field element: byte 7 - i holds e * 2^i (row i of its bit matrix).
struct AffineMatrices {
    uint64_t of[256];
};

const AffineMatrices& affine_matrices()
{
    static const AffineMatrices matrices = [] {
        AffineMatrices m{};
        const gf256_tables& field = gf256_build_tables();
        for (int e = 0; e < 256; ++e) {
            uint64_t value = 0;
            for (int i = 0; i < 8; ++i)
                value |= uint64_t{field.bit_rows[e][i]} << (8 * (7 - i));
            m.of[e] = value;
        }
        return m;
    }();
    return matrices;
}

struct Transposer {
    __m512i to_planes_order;    // byte 8j + 7 - n <- byte 8n + j
    __m512i from_planes_order;  // byte 8n + j <- byte 8j + n
    __m512i to_planes_bits;     // byte c: 1 << (7 - c)
    __m512i from_planes_bits;   // byte c: 1 << c
};

KR_GFNI Transposer make_transposer()
{
    alignas(64) uint8_t to[64], from[64];
    for (int j = 0; j < 8; ++j) {
        for (int n = 0; n < 8; ++n) {
            to[8 * j + 7 - n] = static_cast<uint8_t>(8 * n + j);
            from[8 * n + j] = static_cast<uint8_t>(8 * j + n);
        }
    }
    Transposer t;
    t.to_planes_order = _mm512_load_si512(to);
    t.from_planes_order = _mm512_load_si512(from);
    t.to_planes_bits = _mm512_set1_epi64(0x0102040810204080ll);
    t.from_planes_bits = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
    return t;
}

// Positions [position, position + count) of the eight sub-blocks, count <= 8, as one register
// with sub-block n in 64-bit lane n (missing positions zero).
KR_GFNI inline __m512i load_tile(const uint8_t* block, size_t sub_bytes, size_t position, size_t count)
{
    const __mmask16 mask = static_cast<__mmask16>((1u << count) - 1);
    __m128i pair[4];
    for (int q = 0; q < 4; ++q) {
        const __m128i lo = _mm_maskz_loadu_epi8(mask, block + (2 * q) * sub_bytes + position);
        const __m128i hi = _mm_maskz_loadu_epi8(mask, block + (2 * q + 1) * sub_bytes + position);
        pair[q] = _mm_unpacklo_epi64(lo, hi);
    }
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(pair[0]), pair[1], 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(pair[2]), pair[3], 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

KR_GFNI inline void store_tile(uint8_t* block, size_t sub_bytes, size_t position, size_t count, __m512i tile)
{
    const __mmask16 mask = static_cast<__mmask16>((1u << count) - 1);
    for (int h = 0; h < 2; ++h) {
        const __m256i half = _mm512_extracti64x4_epi64(tile, h);
        for (int q = 0; q < 2; ++q) {
            const __m128i pair = _mm256_extracti128_si256(half, q);
            const int n = 4 * h + 2 * q;
            _mm_mask_storeu_epi8(block + n * sub_bytes + position, mask, pair);
            _mm_mask_storeu_epi8(block + (n + 1) * sub_bytes + position, mask, _mm_unpackhi_epi64(pair, pair));
        }
    }
}

// Lane j (position j), byte c: bit-plane 7 - c of position j, bit n from sub-block n.
KR_GFNI inline __m512i to_planes(const Transposer& t, __m512i tile)
{
    return _mm512_gf2p8affine_epi64_epi8(t.to_planes_bits, _mm512_permutexvar_epi8(t.to_planes_order, tile), 0);
}

KR_GFNI inline __m512i from_planes(const Transposer& t, __m512i planes)
{
    return _mm512_permutexvar_epi8(t.from_planes_order, _mm512_gf2p8affine_epi64_epi8(t.from_planes_bits, planes, 0));
}

KR_GFNI inline __m512i multiply(__m512i planes, uint64_t matrix)
{
    return _mm512_gf2p8affine_epi64_epi8(planes, _mm512_set1_epi64(static_cast<long long>(matrix)), 0);
}

struct SliceShape {
    size_t position;  // first position of the slice
    size_t tile_count[kTiles];  // positions in each tile (0 for tiles past the end)
};

KR_GFNI inline void load_planes(const Transposer& t, const uint8_t* block, size_t sub_bytes, const SliceShape& shape,
                                __m512i* planes)
{
    for (size_t tile = 0; tile < kTiles; ++tile)
        planes[tile] = shape.tile_count[tile] == 0 ? _mm512_setzero_si512()
                                                   : to_planes(t, load_tile(block, sub_bytes,
                                                                            shape.position + tile * kTilePositions,
                                                                            shape.tile_count[tile]));
}

}  // namespace

bool gfni_block_phase_supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("gfni");
}

KR_GFNI void run_block_phase_gfni(const DecodePlan& plan, size_t sub_bytes)
{
    const uint64_t* matrix = affine_matrices().of;
    const Transposer t = make_transposer();
    const int r = plan.r;
    alignas(64) __m512i recovery[kMaxRecovery][kTiles];

    for (size_t position = 0; position < sub_bytes; position += kSlicePositions) {
        SliceShape shape;
        shape.position = position;
        const size_t positions = std::min(kSlicePositions, sub_bytes - position);
        for (size_t tile = 0; tile < kTiles; ++tile) {
            const size_t first = tile * kTilePositions;
            shape.tile_count[tile] = first < positions ? std::min(kTilePositions, positions - first) : 0;
        }

        for (int a = 0; a < r; ++a)
            load_planes(t, plan.recovery[a], sub_bytes, shape, recovery[a]);

        // Remove the received data, kDataBatch blocks at a time held in registers.
        for (int first = 0; first < plan.data_count; first += kDataBatch) {
            const int batch = std::min(kDataBatch, plan.data_count - first);
            __m512i data[kDataBatch][kTiles];
            for (int s = 0; s < kDataBatch; ++s) {
                if (s < batch)
                    load_planes(t, plan.data[first + s], sub_bytes, shape, data[s]);
                else
                    for (size_t tile = 0; tile < kTiles; ++tile)
                        data[s][tile] = _mm512_setzero_si512();
            }
            for (int a = 0; a < r; ++a) {
                uint64_t coefficient[kDataBatch];
                for (int s = 0; s < kDataBatch; ++s)
                    coefficient[s] = s < batch ? matrix[plan.reduce[(first + s) * r + a]] : 0;
                for (size_t tile = 0; tile < kTiles; ++tile) {
                    __m512i sum = recovery[a][tile];
                    for (int s = 0; s < kDataBatch; ++s)
                        sum = _mm512_xor_si512(sum, multiply(data[s][tile], coefficient[s]));
                    recovery[a][tile] = sum;
                }
            }
        }

        // Replay the elimination: column p leaves every other row, then row p is scaled.
        for (int p = 0; p < r; ++p) {
            for (int a = 0; a < r; ++a) {
                const uint8_t factor = plan.eliminate[a][p];
                if (a == p || factor == 0)
                    continue;
                for (size_t tile = 0; tile < kTiles; ++tile)
                    recovery[a][tile] = _mm512_xor_si512(recovery[a][tile], multiply(recovery[p][tile], matrix[factor]));
            }
            const uint8_t scale = plan.pivot_scale[p];
            if (scale != 1)
                for (size_t tile = 0; tile < kTiles; ++tile)
                    recovery[p][tile] = multiply(recovery[p][tile], matrix[scale]);
        }

        for (int a = 0; a < r; ++a)
            for (size_t tile = 0; tile < kTiles; ++tile)
                if (shape.tile_count[tile] != 0)
                    store_tile(plan.recovery[a], sub_bytes, position + tile * kTilePositions, shape.tile_count[tile],
                               from_planes(t, recovery[a][tile]));
    }
}

#else

bool gfni_block_phase_supported()
{
    return false;
}

void run_block_phase_gfni(const DecodePlan&, size_t) {}

#endif

}  // namespace crs_detail
