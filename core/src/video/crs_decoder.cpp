// The decoder works in two phases. The scalar phase checks the request and solves the small
// r x r system over GF(2^8) (r = recovery blocks used), recording the row operations; nothing
// is written to a block before that has succeeded, so a refused call leaves them untouched.
// The block phase then replays the operations on the blocks in the XOR form.
//
// The solution of the system is unique, so Gauss-Jordan elimination over GF(2^8) with block
// row operations gives exactly the blocks that elimination over the 8r x 8r bit matrix would.
// A block operation "dst += e * src" selects, for each output sub-block i, the sub-blocks of src
// named by the bits of e * 2^i; the bits are read as two 4-bit windows over precomputed XOR
// combinations of sub-blocks 0..3 and 4..7, so each output sub-block costs at most two XORs.
//
// Every operation acts on the same byte offset within each sub-block, so the block phase runs
// over the sub-blocks in slices of at most kSlice bytes: the window combinations of one slice
// then fit on the stack (about 100 KB with the plan), and the decoder allocates nothing.

#include <algorithm>
#include <atomic>
#include <cstring>

// The XOR kernels pass vectors between inlined functions only; the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// The block loops are compiled once per instruction set and picked at load time through an
// ifunc. ThreadSanitizer cannot run an instrumented ifunc resolver (it runs before the
// sanitizer is set up), so its builds keep the baseline copy only.
#if defined(__SANITIZE_THREAD__)
#define KR_PER_ISA
#else
#define KR_PER_ISA __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

#include "block_xor.h"
#include "crs_code_matrix.h"
#include "crs_codec.h"
#include "crs_decode_plan.h"
#include "gf256.h"

namespace {

constexpr size_t kSlice = 160;        // bytes of each sub-block per pass (1200-byte packets: one)
constexpr int kBatch = 8;                // data blocks per reduction pass

using crs_detail::DecodePlan;
using crs_detail::kMaxRecovery;
using crs_detail::kSubBlocks;

// The sixteen XOR combinations of four sub-block slices: entry v is the XOR of the slices whose
// bit is set in v; null for v = 0. Single slices are used where they lie unless the caller is
// about to overwrite them.
struct Window {
    const uint8_t* entry[16];
    uint8_t storage[16][kSlice];
};

struct Windows {
    Window lo;  // sub-blocks 0..3
    Window hi;  // sub-blocks 4..7
};

inline __attribute__((always_inline)) void build_window(Window& window, const uint8_t* const slice[4], size_t len,
                                                        bool copy_singles)
{
    window.entry[0] = nullptr;
    for (unsigned v = 1; v < 16; ++v) {
        const unsigned low_bit = v & (0u - v);
        if (v == low_bit && !copy_singles) {
            window.entry[v] = slice[__builtin_ctz(v)];
            continue;
        }
        const uint8_t* parts[2] = {slice[__builtin_ctz(v)], window.entry[v ^ low_bit]};
        block_xor::assign_xor(window.storage[v], parts, v == low_bit ? 1 : 2, len);
        window.entry[v] = window.storage[v];
    }
}

inline __attribute__((always_inline)) void build_windows(Windows& windows, const uint8_t* block, size_t sub_bytes,
                                                         size_t offset, size_t len, bool copy_singles)
{
    const uint8_t* lo[4];
    const uint8_t* hi[4];
    for (int n = 0; n < 4; ++n) {
        lo[n] = block + n * sub_bytes + offset;
        hi[n] = block + (n + 4) * sub_bytes + offset;
    }
    build_window(windows.lo, lo, len, copy_singles);
    build_window(windows.hi, hi, len, copy_singles);
}

// Appends the (at most two) window entries that make up output sub-block i of e * block.
inline __attribute__((always_inline)) int gather(const uint8_t** sources, int count, const uint8_t* bit_rows, int i,
                                                 const Windows& windows)
{
    const uint8_t row = bit_rows[i];
    sources[count] = windows.lo.entry[row & 15];
    count += (row & 15) != 0;
    sources[count] = windows.hi.entry[row >> 4];
    count += (row >> 4) != 0;
    return count;
}

// Removes the received data from the recovery blocks, kBatch data blocks at a time: each output
// sub-block is read and written once per batch and takes up to two window entries per block.
inline __attribute__((always_inline)) void reduce_slice(const DecodePlan& plan, size_t sub_bytes, size_t offset,
                                                        size_t len, Windows* windows)
{
    const auto& bit_rows = gf256().bit_rows;
    const int r = plan.r;
    for (int first = 0; first < plan.data_count; first += kBatch) {
        const int batch = std::min(kBatch, plan.data_count - first);
        for (int s = 0; s < batch; ++s)
            build_windows(windows[s], plan.data[first + s], sub_bytes, offset, len, false);
        for (int a = 0; a < r; ++a) {
            for (int i = 0; i < kSubBlocks; ++i) {
                const uint8_t* sources[2 * kBatch];
                int count = 0;
                for (int s = 0; s < batch; ++s)
                    count = gather(sources, count, bit_rows[plan.reduce[(first + s) * r + a]], i, windows[s]);
                block_xor::xor_into(plan.recovery[a] + i * sub_bytes + offset, sources, count, len);
            }
        }
    }
}

// Replays the elimination: column p leaves every other row, then row p is scaled.
inline __attribute__((always_inline)) void solve_slice(const DecodePlan& plan, size_t sub_bytes, size_t offset,
                                                       size_t len, Windows& windows)
{
    const auto& bit_rows = gf256().bit_rows;
    const int r = plan.r;
    for (int p = 0; p < r; ++p) {
        const uint8_t scale = plan.pivot_scale[p];
        build_windows(windows, plan.recovery[p], sub_bytes, offset, len, scale != 1);
        for (int a = 0; a < r; ++a) {
            const uint8_t factor = plan.eliminate[a][p];
            if (a == p || factor == 0)
                continue;
            for (int i = 0; i < kSubBlocks; ++i) {
                const uint8_t* sources[2];
                const int count = gather(sources, 0, bit_rows[factor], i, windows);
                block_xor::xor_into(plan.recovery[a] + i * sub_bytes + offset, sources, count, len);
            }
        }
        if (scale == 1)
            continue;
        for (int i = 0; i < kSubBlocks; ++i) {
            const uint8_t* sources[2];
            const int count = gather(sources, 0, bit_rows[scale], i, windows);  // never 0: scale is invertible
            block_xor::assign_xor(plan.recovery[p] + i * sub_bytes + offset, sources, count, len);
        }
    }
}

KR_PER_ISA void run_block_phase(const DecodePlan& plan,
                                                                                 size_t sub_bytes)
{
    Windows windows[kBatch];
    for (size_t offset = 0; offset < sub_bytes; offset += kSlice) {
        const size_t len = std::min(kSlice, sub_bytes - offset);
        reduce_slice(plan, sub_bytes, offset, len, windows);
        solve_slice(plan, sub_bytes, offset, len, windows[0]);
    }
}

KR_PER_ISA void xor_block(uint8_t* dst, const uint8_t* src, size_t n)
{
    block_xor::xor_into(dst, &src, 1, n);
}

// Rows in range, no row twice, every block with data.
bool blocks_valid(int k, int m, const crs_block* blocks, size_t block_bytes)
{
    if (k < 1 || m < 0 || k + m > kCrsMaxBlocks || blocks == nullptr)
        return false;
    bool seen[kCrsMaxBlocks] = {};
    for (int i = 0; i < k; ++i) {
        const int row = blocks[i].row;
        if (row >= k + m || seen[row] || (blocks[i].data == nullptr && block_bytes > 0))
            return false;
        seen[row] = true;
    }
    return true;
}

// The lowest data row that no block carries (k - 1 or less whenever a recovery block is in the
// array, since the array has exactly k entries).
int lowest_missing_row(int k, const crs_block* blocks)
{
    bool present[kCrsMaxBlocks] = {};
    for (int i = 0; i < k; ++i)
        if (blocks[i].row < k)
            present[blocks[i].row] = true;
    int row = 0;
    while (row < k && present[row])
        ++row;
    return row;
}

// Fills the plan and solves the system; false when it is singular (impossible with MDS tables,
// checked anyway so that no block is touched on the way to a refusal).
bool make_plan(int k, int m, const crs_block* blocks, DecodePlan& plan)
{
    const CrsCodeMatrix matrix(m);
    plan.k = k;
    int recovery_index[kMaxRecovery];
    int data_row[kCrsMaxBlocks];
    bool present[kCrsMaxBlocks] = {};
    for (int i = 0; i < k; ++i) {
        if (blocks[i].row < k) {
            present[blocks[i].row] = true;
            data_row[plan.data_count] = blocks[i].row;
            plan.data[plan.data_count++] = blocks[i].data;
        } else {
            recovery_index[plan.r] = blocks[i].row - k;
            plan.recovery[plan.r++] = blocks[i].data;
        }
    }
    int missing = 0;
    for (int row = 0; row < k; ++row)
        if (!present[row])
            plan.missing_row[missing++] = row;
    const int r = plan.r;

    for (int d = 0; d < plan.data_count; ++d)
        for (int a = 0; a < r; ++a)
            plan.reduce[d * r + a] = matrix.coefficient(recovery_index[a], data_row[d]);

    // Gauss-Jordan on the coefficients of the missing rows. Column p of row a is free once
    // column p is eliminated, so it keeps the elimination factor.
    auto& c = plan.eliminate;
    for (int a = 0; a < r; ++a)
        for (int b = 0; b < r; ++b)
            c[a][b] = matrix.coefficient(recovery_index[a], plan.missing_row[b]);
    const gf256_tables& field = gf256();
    for (int p = 0; p < r; ++p) {
        if (c[p][p] == 0)
            return false;
        const uint8_t scale = gf256_div(1, c[p][p]);
        plan.pivot_scale[p] = scale;
        const uint8_t* by_scale = field.mul[scale];
        for (int b = p + 1; b < r; ++b)
            c[p][b] = by_scale[c[p][b]];
        for (int a = 0; a < r; ++a) {
            if (a == p)
                continue;
            const uint8_t f = c[a][p];
            c[a][p] = by_scale[f];
            if (f == 0)
                continue;
            const uint8_t* by_f = field.mul[f];
            for (int b = p + 1; b < r; ++b)
                c[a][b] ^= by_f[c[p][b]];
        }
    }
    return true;
}

// The block phase is picked once at load time: GFNI's affine instruction applies a field
// element's bit matrix to 64 bytes at once where the processor has it.
std::atomic<bool> block_phase_gfni{crs_detail::gfni_block_phase_supported()};

}  // namespace

void crs_detail::use_portable_block_phase(bool portable)
{
    block_phase_gfni.store(!portable && gfni_block_phase_supported());
}

int crs_init(int version)
{
    if (version != kCrsVersion)
        return -1;
    gf256_build_tables();
    return 0;
}

int crs_decode(int k, int m, crs_block* blocks, size_t block_bytes)
{
    if (!blocks_valid(k, m, blocks, block_bytes))
        return -1;

    if (k == 1) {
        // With one data block every recovery block equals it.
        blocks[0].row = 0;
        return 0;
    }

    int recovery_count = 0;
    int last_recovery = -1;
    for (int i = 0; i < k; ++i) {
        if (blocks[i].row >= k) {
            ++recovery_count;
            last_recovery = i;
        }
    }
    if (recovery_count == 0)
        return 0;

    if (m == 1) {
        // The only recovery block is the XOR of all data blocks.
        const int missing_row = lowest_missing_row(k, blocks);
        crs_block& recovered = blocks[last_recovery];
        for (int i = 0; i < k; ++i)
            if (i != last_recovery)
                xor_block(recovered.data, blocks[i].data, block_bytes);
        recovered.row = static_cast<uint8_t>(missing_row);
        return 0;
    }

    if (block_bytes % kSubBlocks != 0)
        return -1;
    gf256_build_tables();
    DecodePlan plan;
    if (!make_plan(k, m, blocks, plan))
        return -1;
    if (block_phase_gfni.load(std::memory_order_relaxed))
        crs_detail::run_block_phase_gfni(plan, block_bytes / kSubBlocks);
    else
        run_block_phase(plan, block_bytes / kSubBlocks);
    int n = 0;
    for (int i = 0; i < k; ++i)
        if (blocks[i].row >= k)
            blocks[i].row = static_cast<uint8_t>(plan.missing_row[n++]);
    return 0;
}
