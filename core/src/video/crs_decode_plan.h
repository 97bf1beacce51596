#pragma once
// Internal to the redundancy decoder: what its scalar phase hands to the block phase, and the
// block phases that replay it on the blocks. See crs_decoder.cpp.

#include <cstddef>
#include <cstdint>

#include "crs_codec.h"

namespace crs_detail {

constexpr int kSubBlocks = 8;
constexpr int kMaxRecovery = kCrsMaxBlocks / 2;  // r <= min(k, m) and k + m <= 256

struct DecodePlan {
    int k = 0;
    int r = 0;                              // recovery blocks used (= missing rows)
    int data_count = 0;                     // received data blocks
    const uint8_t* data[kCrsMaxBlocks];     // received data blocks, array order
    uint8_t* recovery[kMaxRecovery];        // recovery blocks, array order
    int missing_row[kMaxRecovery];          // ascending
    // reduce[d * r + a]: coefficient of data block d in recovery block a.
    uint8_t reduce[kMaxRecovery * kMaxRecovery];
    // After elimination: pivot_scale[p] and, for a != p, eliminate[a][p] = the factor by which
    // the pivot row p (before its scaling) is added to row a.
    uint8_t pivot_scale[kMaxRecovery];
    uint8_t eliminate[kMaxRecovery][kMaxRecovery];
};

// The block phase on processors with GFNI and AVX-512 (crs_decoder_gfni.cpp).
bool gfni_block_phase_supported();
void run_block_phase_gfni(const DecodePlan& plan, size_t sub_bytes);

// Tests only: decode with the portable block phase even where GFNI is available.
void use_portable_block_phase(bool portable);

}  // namespace crs_detail
