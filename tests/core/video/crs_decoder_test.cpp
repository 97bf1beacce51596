/*
 * Tests the erasure decoder crs_decode, the code matrix behind it and the CRC-16 against
 * independent references: a reference encoder, a Python peer and Boost. Most decoder tests follow
 * one path: make random data, encode recovery blocks, put some of them in the slots of lost data,
 * decode in place, then compare each slot with the original named by its row. The fixture calls
 * crs_init before every decoder test and gives each a generator with a fixed seed, so failures
 * repeat.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/crc.hpp>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crs_reference_encoder.h"
#include "video/crs_code_matrix.h"
#include "video/crs_codec.h"
#include "video/crs_decode_plan.h"
#include "video/gf256.h"

namespace {

using Blocks = std::vector<crs_block_bytes>;

// Takes one draw from rng per byte, so changing a count or size also changes all later random
// choices in the same test.
Blocks random_blocks(std::mt19937& rng, int count, size_t bytes)
{
    Blocks blocks(count, crs_block_bytes(bytes));
    for (auto& block : blocks)
        for (auto& byte : block)
            byte = static_cast<uint8_t>(rng());
    return blocks;
}

// A frame's group as the receiver holds it: k slots, data where it arrived, recovery blocks in
// the places of lost data. Owns copies so that the originals stay for comparison.
struct ReceivedGroup {
    // The blocks below point into these buffers, so the storage must outlive them and keep its
    // buffers while they are in use.
    Blocks storage;
    std::vector<crs_block> blocks;
    std::vector<int> lost_rows;  // ascending

    // lost: data rows that did not arrive; used: the recovery indexes that stand in for them, in
    // array order of the slots the lost rows leave.
    ReceivedGroup(const Blocks& data, const Blocks& recovery, std::vector<int> lost, const std::vector<int>& used)
        : storage(data), lost_rows(std::move(lost))
    {
        // Sorting pairs the smallest lost row with used[0]. With k = 5, lost {3, 1} and used {2,
        // 0}, slot 1 gets recovery block 2 as row 7 and slot 3 gets recovery block 0 as row 5.
        std::sort(lost_rows.begin(), lost_rows.end());
        const int k = static_cast<int>(data.size());
        for (int x = 0; x < k; ++x)
            blocks.push_back({storage[x].data(), static_cast<uint8_t>(x)});
        // Reads as many entries of used as there are lost rows, so used may be longer but not
        // shorter.
        for (size_t n = 0; n < lost_rows.size(); ++n) {
            storage[lost_rows[n]] = recovery[used[n]];
            // The pointer is taken again because the assignment above may have replaced the slot's
            // buffer. The row is a byte, so k + used[n] must not exceed 255.
            blocks[lost_rows[n]] = {storage[lost_rows[n]].data(), static_cast<uint8_t>(k + used[n])};
        }
    }

    // Reads through the block's pointer, not storage[position], so it stays right after the blocks
    // are reordered. Every block has the length of the first.
    crs_block_bytes bytes_of(size_t position) const
    {
        return crs_block_bytes(blocks[position].data, blocks[position].data + storage[0].size());
    }
};

class CrsDecoderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(crs_init(kCrsVersion), 0); }
    std::mt19937 rng{20240611};
};

TEST_F(CrsDecoderTest, InitAcceptsOnlyVersionTwo)
{
    EXPECT_EQ(crs_init(1), -1);
    EXPECT_EQ(crs_init(3), -1);
    EXPECT_EQ(crs_init(2), 0);
    // Repeating a successful init is allowed and also returns 0.
    EXPECT_EQ(crs_init(2), 0);
}

// Decodes random groups for many shapes: random data, the reference encoder, random erasures of
// up to m blocks, recovery blocks picked at random and the slots shuffled. Both block phases
// run: the one picked for this processor and the portable one.
class CrsBlockPhaseTest : public CrsDecoderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        CrsDecoderTest::SetUp();
        crs_detail::use_portable_block_phase(GetParam());
    }
    // The choice belongs to no fixture object, so without this reset later tests in the same
    // process would keep the portable phase.
    void TearDown() override { crs_detail::use_portable_block_phase(false); }
};

INSTANTIATE_TEST_SUITE_P(BlockPhases, CrsBlockPhaseTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "portable" : "this_processor"; });

TEST_P(CrsBlockPhaseTest, RebuildsRandomErasuresOfEveryShape)
{
    // 6 and 7 stand on either side of the point where the matrix construction changes (see
    // TablesKeepTheFixedValues). The largest total, 56 + 56 = 112, stays well under the limit of
    // 256.
    const int shapes[] = {1, 2, 3, 6, 7, 56};
    const size_t sizes[] = {8, 64, 1200, 1944};
    for (int k : shapes) {
        for (int m : shapes) {
            for (size_t bytes : sizes) {
                SCOPED_TRACE("k=" + std::to_string(k) + " m=" + std::to_string(m) + " bytes=" + std::to_string(bytes));
                const Blocks data = random_blocks(rng, k, bytes);
                const Blocks recovery = crs_reference_encode(m, data);
                std::vector<int> rows(k), recovery_indexes(m);
                for (int i = 0; i < k; ++i)
                    rows[i] = i;
                for (int j = 0; j < m; ++j)
                    recovery_indexes[j] = j;
                std::shuffle(rows.begin(), rows.end(), rng);
                std::shuffle(recovery_indexes.begin(), recovery_indexes.end(), rng);
                // At most min(k, m) rows are lost, so there are always enough recovery blocks: k =
                // 3 with m = 7 loses one to three rows. The full index list is passed on, and the
                // group uses its first entries.
                const int erasures = std::uniform_int_distribution<int>(1, std::min(k, m))(rng);
                ReceivedGroup group(data, recovery, std::vector<int>(rows.begin(), rows.begin() + erasures),
                                    recovery_indexes);
                // Shuffle the slots: the decoder must not rely on positions.
                std::vector<size_t> order(k);
                for (int i = 0; i < k; ++i)
                    order[i] = i;
                std::shuffle(order.begin(), order.end(), rng);
                std::vector<crs_block> shuffled;
                for (size_t i : order)
                    shuffled.push_back(group.blocks[i]);
                // Only the pointers and row numbers move; the bytes stay where they were in
                // storage.
                group.blocks = shuffled;

                // Decoding works in place: a recovery block's bytes become the rebuilt data and
                // its row becomes the data row they belong to.
                ASSERT_EQ(crs_decode(k, m, group.blocks.data(), bytes), 0);
                std::vector<int> rows_seen;
                for (int i = 0; i < k; ++i) {
                    const int row = group.blocks[i].row;
                    rows_seen.push_back(row);
                    // Must be fatal, because the next line uses row as an index into data.
                    ASSERT_LT(row, k);
                    ASSERT_EQ(group.bytes_of(i), data[row]) << "slot " << i;
                }
                std::sort(rows_seen.begin(), rows_seen.end());
                // unique finds neighbouring duplicates only, hence the sort. k distinct rows below
                // k are exactly the rows 0 to k - 1.
                EXPECT_EQ(std::unique(rows_seen.begin(), rows_seen.end()), rows_seen.end());
            }
        }
    }
}

TEST_F(CrsDecoderTest, LargestShapesDecodeAndOneMoreIsRefused)
{
    // With k = 200 the totals are 256, which must decode, and 257, which must be refused.
    for (int m : {56, 57}) {
        const int k = 200;
        const size_t bytes = 64;
        const Blocks data = random_blocks(rng, k, bytes);
        // The refused shape needs no real recovery data, so random bytes stand in for it.
        Blocks recovery = m == 56 ? crs_reference_encode(m, data) : random_blocks(rng, m, bytes);
        std::vector<int> lost, used;
        // Loses rows 0, 3, ... 165. The last recovery block used has row 200 + 55 = 255, the
        // highest a byte can hold.
        for (int i = 0; i < std::min(k, 56); ++i) {
            lost.push_back(3 * i);
            used.push_back(i);
        }
        ReceivedGroup group(data, recovery, lost, used);
        const Blocks before = group.storage;
        if (m == 57) {
            EXPECT_EQ(crs_decode(k, m, group.blocks.data(), bytes), -1);
            EXPECT_EQ(group.storage, before);
            continue;
        }
        ASSERT_EQ(crs_decode(k, m, group.blocks.data(), bytes), 0);
        for (int i = 0; i < k; ++i)
            EXPECT_EQ(group.bytes_of(i), data[group.blocks[i].row]);
    }
}

// The decoder's special paths and its refusals. A refusal leaves every block untouched.
TEST_F(CrsDecoderTest, SpecialPathsAndRefusals)
{
    struct Case {
        const char* name;
        int k, m;
        size_t bytes;
        std::vector<int> rows;          // row of each slot; rows >= k are recovery rows
        int expected;
        std::vector<int> rows_after;    // on success
    };
    // With k = 5 and m = 3, rows 5 to 7 are recovery blocks 0 to 2. The two cases with rows 5 and
    // 7 swap them between slots 1 and 3, yet slot 1 becomes row 1 and slot 3 row 3 both times.
    // With k = 3 and m = 2 the valid rows are 0 to 4, so 5 is the first one refused.
    const std::vector<Case> cases = {
        {"k=1 with only a recovery block", 1, 3, 16, {3}, 0, {0}},
        {"m=1 rebuilds the missing row", 4, 1, 12, {0, 4, 2, 3}, 0, {0, 1, 2, 3}},
        {"m=3 two rows from recovery 0 and 2", 5, 3, 16, {0, 7, 2, 5, 4}, 0, {0, 1, 2, 3, 4}},
        {"recovery order decides the rows", 5, 3, 16, {0, 5, 2, 7, 4}, 0, {0, 1, 2, 3, 4}},
        {"nothing missing", 3, 2, 16, {2, 0, 1}, 0, {2, 0, 1}},
        {"block size not a multiple of 8", 3, 2, 12, {0, 3, 2}, -1, {}},
        {"k + m above 256", 200, 57, 8, {}, -1, {}},
        {"k + m above 256 with k = 1", 1, 256, 8, {1}, -1, {}},
        {"k + m above 256 with m = 1", 256, 1, 8, {}, -1, {}},
        {"duplicate data row", 3, 2, 16, {0, 0, 3}, -1, {}},
        {"duplicate recovery row", 3, 2, 16, {0, 3, 3}, -1, {}},
        {"duplicate recovery row with m = 1", 3, 1, 16, {3, 3, 2}, -1, {}},
        {"row beyond k + m", 3, 2, 16, {0, 5, 2}, -1, {}},
        {"row beyond k + m with k = 1", 1, 2, 16, {3}, -1, {}},
        {"no blocks", 0, 2, 16, {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> rows = c.rows;
        if (rows.empty() && c.k > 0)  // the plain layout: every data row present except row 0
            for (int i = 0; i < c.k; ++i)
                rows.push_back(i == 0 ? c.k : i);
        // The case without blocks still gets one data block, so that the reference encoder is not
        // handed an empty group.
        const int data_k = std::max(c.k, 1);
        const Blocks data = random_blocks(rng, data_k, c.bytes);
        // The reference encoder runs for block sizes in multiples of 8, or any size with m = 1,
        // and totals up to 256. The remaining cases expect a refusal, so random bytes will do.
        const Blocks recovery = c.m >= 1 && (c.bytes % 8 == 0 || c.m == 1) && c.k + c.m <= 256
                                    ? crs_reference_encode(c.m, data)
                                    : random_blocks(rng, std::max(c.m, 1), c.bytes);
        Blocks storage;
        std::vector<crs_block> blocks;
        // A row past the last recovery block, such as 5 with k = 3 and m = 2, has no real content
        // and gets random bytes.
        for (int row : rows)
            storage.push_back(row < c.k ? data[row]
                              : row - c.k < static_cast<int>(recovery.size()) ? recovery[row - c.k]
                                                                               : random_blocks(rng, 1, c.bytes)[0]);
        // With k = 256 the recovery row 256 wraps to 0 in the byte. The rows then look like a
        // complete set of data, so the refusal has to come from the total.
        for (size_t i = 0; i < rows.size(); ++i)
            blocks.push_back({storage[i].data(), static_cast<uint8_t>(rows[i])});
        const Blocks before = storage;

        ASSERT_EQ(crs_decode(c.k, c.m, blocks.data(), c.bytes), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(storage, before);
            // A refusal must leave the row numbers alone as well as the bytes.
            for (size_t i = 0; i < rows.size(); ++i)
                EXPECT_EQ(blocks[i].row, static_cast<uint8_t>(rows[i]));
            continue;
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(blocks[i].row, c.rows_after[i]) << "slot " << i;
            EXPECT_EQ(storage[i], data[c.rows_after[i]]) << "slot " << i;
        }
    }
}

TEST_F(CrsDecoderTest, SingleParityIsTheXorOfTheOtherBlocks)
{
    // With m = 1 the block size need not be a multiple of 8.
    const Blocks data = random_blocks(rng, 4, 13);
    crs_block_bytes parity(13, 0);
    for (const auto& block : data)
        for (size_t b = 0; b < 13; ++b)
            parity[b] ^= block[b];
    // Slot 2 holds the parity, marked as row 4. XORing it with blocks 0, 1 and 3 cancels those and
    // leaves block 2.
    Blocks storage = {data[0], data[1], parity, data[3]};
    std::vector<crs_block> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back({storage[i].data(), static_cast<uint8_t>(i == 2 ? 4 : i)});
    ASSERT_EQ(crs_decode(4, 1, blocks.data(), 13), 0);
    EXPECT_EQ(blocks[2].row, 2);
    EXPECT_EQ(storage[2], data[2]);
}

// The multiplication rule as written: sub-block i of e * block is the XOR of the sub-blocks n for
// which bit n of e * 2^i is 1 (not the transposed, more common convention).
TEST_F(CrsDecoderTest, MultiplicationFollowsTheRowRule)
{
    crs_block_bytes block(8);
    for (int n = 0; n < 8; ++n)
        block[n] = static_cast<uint8_t>(1u << n);  // sub-block n has bit n set: sub-block i shows its row
    for (int e : {2, 3, 0x87, 194}) {
        const crs_block_bytes product = crs_reference_multiply(static_cast<uint8_t>(e), block);
        // Sub-blocks are one byte here. Sub-block i collects 1 << n for each bit n set in e * 2^i,
        // which adds up to e * 2^i itself, so the field's own multiplication table gives the
        // expected byte.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(product[i], gf256().mul[e][1u << i]) << "e=" << e << " i=" << i;
    }
    // e = 2: sub-block i is S_(i+1) for i < 7; x^8 = x^7 + x^2 + x + 1 gives S_0 ^ S_1 ^ S_2 ^ S_7.
    const crs_block_bytes doubled = crs_reference_multiply(2, block);
    EXPECT_EQ(doubled[0], 0x02);
    // For i = 7, 2 * 0x80 is x^8, which reduces to 0x87.
    EXPECT_EQ(doubled[7], 0x87);
}

TEST_F(CrsDecoderTest, TablesKeepTheFixedValues)
{
    const CrsCodeMatrix m2(2);
    const int m2_row[] = {1, 195, 2, 4, 162, 81, 8, 194};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(m2.coefficient(1, x), m2_row[x]);
    // A first row of ones makes recovery block 0 the plain XOR of the data, whatever m is.
    for (int m : {2, 3, 6, 7, 100})
        for (int x = 0; x < 256 - m; ++x)
            ASSERT_EQ(CrsCodeMatrix(m).coefficient(0, x), 1);
    // m >= 7: Y[x] / (X[j] + Y[x]) with X[1..3] = 194, 3, 163 and Y = 1, 88, 49, 27, 7, ...
    const CrsCodeMatrix m7(7);
    // The leading 0 lets j index the list directly; in the formula it would give y / y = 1, the
    // row of ones. Addition in the field is XOR, so j = 1, x = 0 expects 1 / (194 ^ 1) = 1 / 195.
    const int x_list[] = {0, 194, 3, 163};
    const int y_list[] = {1, 88, 49, 27, 7};
    for (int j = 1; j < 4; ++j)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(m7.coefficient(j, x), gf256_div(static_cast<uint8_t>(y_list[x]),
                                                      static_cast<uint8_t>(x_list[j] ^ y_list[x])));
}

// Gaussian elimination over GF(256) on its own copy of the matrix; the determinant is the product
// of the pivots. Swapping rows needs no sign change, because in this field -1 equals 1.
uint8_t determinant(std::vector<std::vector<uint8_t>> a)
{
    const size_t n = a.size();
    uint8_t det = 1;
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        while (pivot < n && a[pivot][col] == 0)
            ++pivot;
        // No usable pivot in this column means the matrix is singular.
        if (pivot == n)
            return 0;
        std::swap(a[pivot], a[col]);
        det = gf256_mul(det, a[col][col]);
        const uint8_t inverse = gf256_div(1, a[col][col]);
        for (size_t r = col + 1; r < n; ++r) {
            // f is fixed before the loop below overwrites a[r][col], which the first step turns
            // into 0.
            const uint8_t f = gf256_mul(a[r][col], inverse);
            for (size_t c = col; c < n; ++c)
                a[r][c] ^= gf256_mul(f, a[col][c]);
        }
    }
    return det;
}

// MDS: every square submatrix of the code matrix is invertible. Exhaustive for m = 3 (every
// 2 x 2 and 3 x 3 choice; 1 x 1 is "no zero entry"), sampled for the other m.
TEST_F(CrsDecoderTest, CodeMatrixIsMds)
{
    const auto& mul = gf256().mul;
    const CrsCodeMatrix m3(3);
    // 256 - 3, the most data columns that m = 3 allows.
    const int width = 253;
    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(width));
    for (int j = 0; j < 3; ++j)
        for (int x = 0; x < width; ++x) {
            rows[j][x] = m3.coefficient(j, x);
            ASSERT_NE(rows[j][x], 0);
        }
    // A 2 x 2 determinant is zero exactly when its two diagonal products are equal, so comparing
    // them is enough. This covers 31878 column pairs for each of the three row pairs.
    for (int a = 0; a < width; ++a)
        for (int b = a + 1; b < width; ++b)
            for (int r1 = 0; r1 < 3; ++r1)
                for (int r2 = r1 + 1; r2 < 3; ++r2)
                    ASSERT_NE(mul[rows[r1][a]][rows[r2][b]], mul[rows[r1][b]][rows[r2][a]]);
    for (int a = 0; a < width; ++a)
        for (int b = a + 1; b < width; ++b) {
            // Expansion along the columns a, b, c: the minors of a and b are fixed per (a, b).
            const uint8_t minor_ab_01 = mul[rows[0][a]][rows[1][b]] ^ mul[rows[0][b]][rows[1][a]];
            const uint8_t minor_ab_02 = mul[rows[0][a]][rows[2][b]] ^ mul[rows[0][b]][rows[2][a]];
            const uint8_t minor_ab_12 = mul[rows[1][a]][rows[2][b]] ^ mul[rows[1][b]][rows[2][a]];
            // Each entry of column c is multiplied by the minor of the other two rows, and XOR
            // replaces the alternating signs. Keeping the minors outside this loop matters, as it
            // runs for about 2.7 million column triples.
            for (int c = b + 1; c < width; ++c) {
                const uint8_t det =
                    mul[rows[2][c]][minor_ab_01] ^ mul[rows[1][c]][minor_ab_02] ^ mul[rows[0][c]][minor_ab_12];
                ASSERT_NE(det, 0) << a << " " << b << " " << c;
            }
        }

    for (int trial = 0; trial < 3000; ++trial) {
        // A third of the trials go to m from 2 to 6, which an even draw up to 254 would rarely
        // hit.
        const int m = trial % 3 == 0 ? std::uniform_int_distribution<int>(2, 6)(rng)
                                     : std::uniform_int_distribution<int>(7, 254)(rng);
        const int k = 256 - m;
        // The submatrix must fit both dimensions: m = 254 leaves k = 2, so size is at most 2. The
        // cap of 16 keeps elimination cheap.
        const int size = std::uniform_int_distribution<int>(1, std::min({m, k, 16}))(rng);
        std::vector<int> row_ids(m), col_ids(k);
        for (int i = 0; i < m; ++i)
            row_ids[i] = i;
        for (int i = 0; i < k; ++i)
            col_ids[i] = i;
        // Taking the first entries of shuffled lists gives distinct rows and columns. A repeated
        // one would make the determinant 0 for any matrix.
        std::shuffle(row_ids.begin(), row_ids.end(), rng);
        std::shuffle(col_ids.begin(), col_ids.end(), rng);
        const CrsCodeMatrix matrix(m);
        std::vector<std::vector<uint8_t>> sub(size, std::vector<uint8_t>(size));
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c)
                sub[r][c] = matrix.coefficient(row_ids[r], col_ids[c]);
        ASSERT_NE(determinant(sub), 0) << "m=" << m << " size=" << size;
    }
}

// The peer library's Python encoder must produce what this decoder expects.
TEST_F(CrsDecoderTest, DecodesThePythonPeerEncoder)
{
    const std::string command = std::string(KR_PYTHON) + " " + KR_VIDEO_FEC_PEER + " --vectors 5";
    // The pointer's deleter closes the pipe on every way out, including a failed ASSERT.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string output;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        output.append(chunk, got);
    std::istringstream lines(output);
    // Takes the next word as one block, two hex digits a byte: "0aff" becomes {10, 255}.
    auto hex_block = [&lines]() {
        std::string hex;
        lines >> hex;
        crs_block_bytes block(hex.size() / 2);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        return block;
    };
    int cases = 0;
    std::string word;
    while (lines >> word) {
        ASSERT_EQ(word, "case");
        int k, m;
        size_t bytes;
        // After the word "case" come k, m and the block size, then k data blocks and m recovery
        // blocks.
        lines >> k >> m >> bytes;
        Blocks data, recovery;
        for (int i = 0; i < k; ++i)
            data.push_back(hex_block());
        for (int j = 0; j < m; ++j)
            recovery.push_back(hex_block());
        EXPECT_EQ(recovery, crs_reference_encode(m, data)) << "k=" << k << " m=" << m;
        std::vector<int> lost, used;
        // Loses the last rows and uses the last recovery blocks. With k = 5 and m = 3, the group
        // sorts the lost rows to 2, 3, 4 and gives them recovery blocks 2, 1, 0, so the recovery
        // rows reach the decoder in descending order.
        for (int n = 0; n < std::min(k, m); ++n) {
            lost.push_back(k - 1 - n);
            used.push_back(m - 1 - n);
        }
        ReceivedGroup group(data, recovery, lost, used);
        ASSERT_EQ(crs_decode(k, m, group.blocks.data(), bytes), 0);
        for (int i = 0; i < k; ++i)
            EXPECT_EQ(group.bytes_of(i), data[group.blocks[i].row]);
        ++cases;
    }
    // popen succeeds even when the shell cannot start the program. The output is then empty and
    // the loop checks nothing, so this count is what makes the test fail.
    EXPECT_EQ(cases, 7);
}

TEST(Crc16Test, CheckValuesAndAgreementWithBoost)
{
    const std::string check = "123456789";
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x5118);
    // Empty input may come with a null pointer. The start value 0xFFFF XORed with the final 0xFFFF
    // gives 0.
    EXPECT_EQ(crc16(nullptr, 0), 0x0000);
    EXPECT_EQ(crc16_bytewise(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x5118);
    std::mt19937 rng(3);
    // The longest read, 65536 bytes from offset 3, ends at 65539, inside the 16 spare bytes.
    std::vector<uint8_t> data(65536 + 16);
    for (auto& byte : data)
        byte = static_cast<uint8_t>(rng());
    // Both paths at every length around the folding steps (64-byte strides, 16-byte pieces)
    // and at unaligned starts.
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 300; ++length)
        lengths.push_back(length);
    for (size_t length : {1199, 4095, 65536})
        lengths.push_back(length);
    for (size_t length : lengths) {
        for (size_t offset : {0, 3}) {
            // Polynomial 0x8005, start value and final XOR 0xFFFF, no bit reflection. The object
            // accumulates what it processes, so each length and offset needs a new one.
            boost::crc_optimal<16, 0x8005, 0xFFFF, 0xFFFF, false, false> reference;
            reference.process_bytes(data.data() + offset, length);
            EXPECT_EQ(crc16(data.data() + offset, length), reference.checksum()) << length << "+" << offset;
            EXPECT_EQ(crc16_bytewise(data.data() + offset, length), reference.checksum()) << length << "+" << offset;
        }
    }
}

}  // namespace
