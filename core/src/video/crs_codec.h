#pragma once
// Decoder of the video stream's redundancy code: a systematic Cauchy Reed-Solomon erasure code
// over GF(2^8) (crs_tables.h, gf256.h) in its XOR form, where a block of block_bytes bytes is
// eight sub-blocks of block_bytes / 8 bytes and multiplying it by a field element mixes whole
// sub-blocks. Also the CRC-16 of the assembled frames.
//
// All functions may be called from any thread; crs_decode works only on the blocks handed in.

#include <cstddef>
#include <cstdint>

struct crs_block {
    uint8_t* data;  // block_bytes bytes
    uint8_t row;    // 0 .. k-1 data rows, k .. k+m-1 recovery rows (recovery index row - k)
};

constexpr int kCrsVersion = 2;
constexpr int kCrsMaxBlocks = 256;  // k + m

// 0, or -1 when version is not kCrsVersion. Builds the field tables once; idempotent.
int crs_init(int version);

// Rebuilds missing data blocks in place. blocks holds exactly k entries: the received data
// blocks with their data rows and, in the places of the missing ones, received recovery
// blocks with their recovery rows. On success (0) every recovery block holds the data of one
// missing row and carries that row: the missing rows in ascending order go to the recovery
// blocks in array order. Data blocks are never modified.
//
// -1 with every block untouched when: k < 1, m < 0, k + m > 256, a row is k + m or more, two
// blocks carry the same row, a block has no data, or (with m >= 2 and a recovery block to use)
// block_bytes is not a multiple of 8.
int crs_decode(int k, int m, crs_block* blocks, size_t block_bytes);

// CRC-16, polynomial 0x8005, not reflected, initial value 0xFFFF, result complemented. Uses
// carry-less multiplication when the processor has it (chosen once), else crc16_bytewise.
uint16_t crc16(const uint8_t* data, size_t length);
// The same checksum one byte per table step: the fallback.
uint16_t crc16_bytewise(const uint8_t* data, size_t length);
