#pragma once
// GF(2^8) with the reduction polynomial x^8 + x^7 + x^2 + x + 1 (0x187) and generator 2: the
// field of the video stream's redundancy code.
//
// The tables are built once per process (crs_init, or the first use) and are read-only after
// that, so any thread may read them once gf256_build_tables has returned.

#include <cstdint>

constexpr unsigned kGf256Polynomial = 0x187;

struct gf256_tables {
    uint8_t mul[256][256];  // mul[a][b] = a * b; row 0 is 0
    uint8_t div[256][256];  // div[a][b] = b / a; row 0 is 0
    uint8_t bit_rows[256][8];  // bit_rows[e][i] = e * 2^i: row i of the bit matrix of e
};

// Builds the tables unless they exist. Any thread; concurrent callers wait for one build.
const gf256_tables& gf256_build_tables();
// The tables; only after gf256_build_tables has returned on some thread.
const gf256_tables& gf256();

inline uint8_t gf256_mul(uint8_t a, uint8_t b) { return gf256().mul[a][b]; }
// numerator / denominator; the denominator must not be 0.
inline uint8_t gf256_div(uint8_t numerator, uint8_t denominator) { return gf256().div[denominator][numerator]; }
