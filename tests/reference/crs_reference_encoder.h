#pragma once
// The server side of the video stream's redundancy code, for tests and benchmarks only: a
// direct, unoptimised reading of the code so that every decode can be checked against the
// original data. It shares only the code matrix's tables with the decoder.

#include <cstdint>
#include <vector>

using crs_block_bytes = std::vector<uint8_t>;

// The m recovery blocks for k = data.size() data blocks of equal size (a multiple of 8 when
// k >= 2 and m >= 2). Recovery block j is the sum over x of M[j][x] * data[x]; with k = 1 every
// recovery block is a copy of the data block.
std::vector<crs_block_bytes> crs_reference_encode(int m, const std::vector<crs_block_bytes>& data);

// e * block under the code's rule: sub-block i of the result is the XOR of the sub-blocks n
// for which bit n of e * 2^i is 1.
crs_block_bytes crs_reference_multiply(uint8_t e, const crs_block_bytes& block);

// Field multiplication by shifting and reducing (independent of the decoder's tables).
uint8_t crs_reference_field_multiply(uint8_t a, uint8_t b);
