/*
 * Works out each recovery block as an XOR sum of data blocks multiplied by matrix coefficients. A
 * product never multiplies data bytes: field multiplication only yields the bit pattern that picks
 * which of the eight sub-blocks to XOR.
 */
#include "crs_reference_encoder.h"

#include <cassert>

#include "video/crs_code_matrix.h"
#include "video/crs_codec.h"
#include "video/gf256.h"

uint8_t crs_reference_field_multiply(uint8_t a, uint8_t b)
{
    unsigned product = 0;
    unsigned shifted = a;
    // Adds a times 2^i for each set bit i of b: b = 5 gives a XOR 4a.
    for (unsigned bits = b; bits; bits >>= 1) {
        if (bits & 1)
            product ^= shifted;
        shifted <<= 1;
        if (shifted & 0x100)
            shifted ^= kGf256Polynomial;
    }
    return static_cast<uint8_t>(product);
}

crs_block_bytes crs_reference_multiply(uint8_t e, const crs_block_bytes& block)
{
    // A 1200-byte block has sub-blocks of 150 bytes. Bytes beyond 8 * sub would stay zero, hence
    // the multiple of 8.
    const size_t sub = block.size() / 8;
    crs_block_bytes result(block.size(), 0);
    for (int i = 0; i < 8; ++i) {
        const uint8_t row = crs_reference_field_multiply(e, static_cast<uint8_t>(1u << i));
        for (int n = 0; n < 8; ++n)
            if (row & (1u << n))
                for (size_t b = 0; b < sub; ++b)
                    result[i * sub + b] ^= block[n * sub + b];
    }
    return result;
}

std::vector<crs_block_bytes> crs_reference_encode(int m, const std::vector<crs_block_bytes>& data)
{
    const int k = static_cast<int>(data.size());
    assert(k >= 1 && m >= 1 && k + m <= kCrsMaxBlocks);
    const size_t block_bytes = data[0].size();
    // A single block is copied before any matrix is built, so its size is free.
    if (k == 1)
        return std::vector<crs_block_bytes>(m, data[0]);

    crs_init(kCrsVersion);
    const CrsCodeMatrix matrix(m);
    std::vector<crs_block_bytes> recovery(m, crs_block_bytes(block_bytes, 0));
    for (int j = 0; j < m; ++j) {
        for (int x = 0; x < k; ++x) {
            const uint8_t e = matrix.coefficient(j, x);
            // Row 0 is all ones: a plain XOR, which needs no sub-block structure.
            const crs_block_bytes product = e == 1 ? data[x] : crs_reference_multiply(e, data[x]);
            for (size_t b = 0; b < block_bytes; ++b)
                recovery[j][b] ^= product[b];
        }
    }
    return recovery;
}
