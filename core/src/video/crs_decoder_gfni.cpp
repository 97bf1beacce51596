// The redundancy decoder's block phase with GFNI. The code multiplies a block by a field
// element e as a bit matrix across its eight sub-blocks: bit b of byte p of output sub-block i
// is the parity of the bits b of byte p of the sub-blocks n selected by bit n of e * 2^i. Seen
// "transposed", with one byte per (position p, bit b) whose bit n is bit b of byte p of
// sub-block n, that is the same 8 x 8 matrix applied to every byte, which is exactly what
// GF2P8AFFINEQB does for 64 bytes in one instruction, whatever the field's polynomial.
//
// So each slice of 64 positions of every block taking part is transposed once (three unpack
// stages and an affine transform with the data as matrix), the reduction and elimination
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
// GCC 12 reports the intrinsics' own "undefined" pass-through operands as uninitialised, and
// the vector-passing ABI note does not apply to functions that are all inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace crs_detail {

#if KR_HAVE_GFNI_PATH

namespace {

#define KR_GFNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,gfni")))

constexpr size_t kSlicePositions = 64;  // positions of each sub-block per pass
constexpr int kTiles = 8;                 // registers per transposed slice of a block
constexpr int kDataBatch = 4;             // data blocks transposed per reduction pass

// The affine matrix of each field element for transposed bytes whose bit i stands for
// sub-block 7 - i (the order the transposition below leaves): byte k holds e * 2^k with its
// bits reversed.
struct AffineMatrices {
    uint64_t of[256];
};

uint8_t reverse_bits(uint8_t v)
{
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b)
        r = static_cast<uint8_t>(r | (((v >> b) & 1) << (7 - b)));
    return r;
}

const AffineMatrices& affine_matrices()
{
    static const AffineMatrices matrices = [] {
        AffineMatrices m{};
        const gf256_tables& field = gf256_build_tables();
        for (int e = 0; e < 256; ++e) {
            uint64_t value = 0;
            for (int k = 0; k < 8; ++k)
                value |= uint64_t{reverse_bits(field.bit_rows[e][k])} << (8 * k);
            m.of[e] = value;
        }
        return m;
    }();
    return matrices;
}

// A slice of a block is eight rows (its sub-blocks, 64 positions each). Transposed, it is eight
// registers of 64-bit lanes, one lane per position holding that position's byte of every
// sub-block (byte n from sub-block n), with the bits then transposed within each lane so that
// byte c holds bit 7 - c of the eight bytes (bit i from sub-block 7 - i). Which positions a
// register holds does not matter: every later operation is the same on every byte.
struct Slice {
    size_t position;
    __mmask64 mask;  // positions present in this slice
};

// Byte orders for _mm512_shuffle_epi8: per 128-bit lane, the even then the odd elements of
// the given size.
struct EvenOddOrder {
    alignas(64) uint8_t index[64];
};

constexpr EvenOddOrder even_odd(int element_bytes)
{
    EvenOddOrder order{};
    for (int lane = 0; lane < 4; ++lane) {
        int out = 0;
        for (int parity = 0; parity < 2; ++parity)
            for (int e = parity; e < 16 / element_bytes; e += 2)
                for (int b = 0; b < element_bytes; ++b)
                    order.index[16 * lane + out++] = static_cast<uint8_t>(e * element_bytes + b);
    }
    return order;
}

constexpr EvenOddOrder kEvenOddBytes = even_odd(1);
constexpr EvenOddOrder kEvenOddWords = even_odd(2);
constexpr EvenOddOrder kEvenOddDwords = even_odd(4);

struct Transposer {
    __m512i bit_transpose;  // byte c: 1 << (7 - c), as the affine x operand with the data as matrix
    __m512i even_odd_bytes;
    __m512i even_odd_words;
    __m512i even_odd_dwords;
};

KR_GFNI inline Transposer make_transposer()
{
    return {_mm512_set1_epi64(0x0102040810204080ll), _mm512_load_si512(kEvenOddBytes.index),
            _mm512_load_si512(kEvenOddWords.index), _mm512_load_si512(kEvenOddDwords.index)};
}

KR_GFNI inline void to_planes(const Transposer& t, const uint8_t* block, size_t sub_bytes, const Slice& slice,
                              __m512i* planes)
{
    __m512i row[8], a[8], b[8];
    for (int n = 0; n < 8; ++n)
        row[n] = _mm512_maskz_loadu_epi8(slice.mask, block + n * sub_bytes + slice.position);
    for (int i = 0; i < 4; ++i) {  // 16-bit elements: two rows per position
        a[i] = _mm512_unpacklo_epi8(row[2 * i], row[2 * i + 1]);
        a[i + 4] = _mm512_unpackhi_epi8(row[2 * i], row[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {  // 32-bit elements: four rows per position
        b[4 * h + 0] = _mm512_unpacklo_epi16(a[2 * h], a[2 * h + 1]);
        b[4 * h + 1] = _mm512_unpackhi_epi16(a[2 * h], a[2 * h + 1]);
        b[4 * h + 2] = _mm512_unpacklo_epi16(a[2 * h + 4], a[2 * h + 5]);
        b[4 * h + 3] = _mm512_unpackhi_epi16(a[2 * h + 4], a[2 * h + 5]);
    }
    // 64-bit elements: all eight rows per position. The zero-masked forms with every lane
    // chosen are the same instructions; GCC's plain 32-bit unpacks start from an undefined
    // register that its own uninitialised-use check then reports.
    for (int i = 0; i < 4; ++i) {
        planes[2 * i] = _mm512_maskz_unpacklo_epi32(0xFFFF, b[i], b[i + 4]);
        planes[2 * i + 1] = _mm512_maskz_unpackhi_epi32(0xFFFF, b[i], b[i + 4]);
    }
    for (int i = 0; i < kTiles; ++i)
        planes[i] = _mm512_gf2p8affine_epi64_epi8(t.bit_transpose, planes[i], 0);
}

// The inverse of to_planes: each unpack stage is undone by splitting even and odd elements.
KR_GFNI inline void from_planes(const Transposer& t, const __m512i* planes, uint8_t* block, size_t sub_bytes,
                                const Slice& slice)
{
    __m512i c[8], b[8], a[8];
    for (int i = 0; i < kTiles; ++i)
        c[i] = _mm512_shuffle_epi8(_mm512_gf2p8affine_epi64_epi8(t.bit_transpose, planes[i], 0), t.even_odd_dwords);
    for (int i = 0; i < 4; ++i) {
        b[i] = _mm512_shuffle_epi8(_mm512_unpacklo_epi64(c[2 * i], c[2 * i + 1]), t.even_odd_words);
        b[i + 4] = _mm512_shuffle_epi8(_mm512_unpackhi_epi64(c[2 * i], c[2 * i + 1]), t.even_odd_words);
    }
    for (int h = 0; h < 2; ++h) {
        a[2 * h] = _mm512_shuffle_epi8(_mm512_unpacklo_epi64(b[4 * h + 0], b[4 * h + 1]), t.even_odd_bytes);
        a[2 * h + 1] = _mm512_shuffle_epi8(_mm512_unpackhi_epi64(b[4 * h + 0], b[4 * h + 1]), t.even_odd_bytes);
        a[2 * h + 4] = _mm512_shuffle_epi8(_mm512_unpacklo_epi64(b[4 * h + 2], b[4 * h + 3]), t.even_odd_bytes);
        a[2 * h + 5] = _mm512_shuffle_epi8(_mm512_unpackhi_epi64(b[4 * h + 2], b[4 * h + 3]), t.even_odd_bytes);
    }
    for (int i = 0; i < 4; ++i) {
        _mm512_mask_storeu_epi8(block + (2 * i) * sub_bytes + slice.position, slice.mask,
                                _mm512_unpacklo_epi64(a[i], a[i + 4]));
        _mm512_mask_storeu_epi8(block + (2 * i + 1) * sub_bytes + slice.position, slice.mask,
                                _mm512_unpackhi_epi64(a[i], a[i + 4]));
    }
}

KR_GFNI inline __m512i multiply(__m512i planes, uint64_t matrix)
{
    return _mm512_gf2p8affine_epi64_epi8(planes, _mm512_set1_epi64(static_cast<long long>(matrix)), 0);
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
    alignas(64) __m512i data[kDataBatch][kTiles];

    for (size_t position = 0; position < sub_bytes; position += kSlicePositions) {
        const size_t positions = std::min(kSlicePositions, sub_bytes - position);
        const Slice slice{position, positions == 64 ? ~__mmask64{0} : (__mmask64{1} << positions) - 1};
        for (int a = 0; a < r; ++a)
            to_planes(t, plan.recovery[a], sub_bytes, slice, recovery[a]);

        // Remove the received data, kDataBatch blocks at a time (a short last batch is padded
        // with zero blocks and zero coefficients, so the inner loops have fixed bounds).
        for (int first = 0; first < plan.data_count; first += kDataBatch) {
            const int batch = std::min(kDataBatch, plan.data_count - first);
            for (int s = 0; s < kDataBatch; ++s) {
                if (s < batch)
                    to_planes(t, plan.data[first + s], sub_bytes, slice, data[s]);
                else
                    for (int tile = 0; tile < kTiles; ++tile)
                        data[s][tile] = _mm512_setzero_si512();
            }
            for (int a = 0; a < r; ++a) {
                __m512i coefficient[kDataBatch];
                for (int s = 0; s < kDataBatch; ++s)
                    coefficient[s] = _mm512_set1_epi64(
                        s < batch ? static_cast<long long>(matrix[plan.reduce[(first + s) * r + a]]) : 0);
                for (int tile = 0; tile < kTiles; ++tile) {
                    __m512i sum = recovery[a][tile];
                    for (int s = 0; s < kDataBatch; ++s)
                        sum = _mm512_xor_si512(sum, _mm512_gf2p8affine_epi64_epi8(data[s][tile], coefficient[s], 0));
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
                for (int tile = 0; tile < kTiles; ++tile)
                    recovery[a][tile] = _mm512_xor_si512(recovery[a][tile], multiply(recovery[p][tile], matrix[factor]));
            }
            const uint8_t scale = plan.pivot_scale[p];
            if (scale != 1)
                for (int tile = 0; tile < kTiles; ++tile)
                    recovery[p][tile] = multiply(recovery[p][tile], matrix[scale]);
        }

        for (int a = 0; a < r; ++a)
            from_planes(t, recovery[a], plan.recovery[a], sub_bytes, slice);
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
