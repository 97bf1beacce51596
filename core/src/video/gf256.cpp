/*
 * Fills the field's multiplication, division and bit-row tables from powers and logarithms of 2,
 * guarded by a once flag.
 */
#include "gf256.h"

#include <mutex>

namespace {

gf256_tables g_tables;
std::once_flag g_built;

void build(gf256_tables& tables)
{
    uint8_t exp[510];
    uint8_t log[256] = {};
    unsigned value = 1;
    for (int power = 0; power < 255; ++power) {
        exp[power] = static_cast<uint8_t>(value);
        log[value] = static_cast<uint8_t>(power);
        value <<= 1;
        if (value & 0x100)
            value ^= kGf256Polynomial;
    }
    // The second copy spares a modulo: two logs add up to at most 254 + 254 = 508.
    for (int power = 255; power < 510; ++power)
        exp[power] = exp[power - 255];

    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const bool zero = a == 0 || b == 0;
            tables.mul[a][b] = zero ? 0 : exp[log[a] + log[b]];
            // Adding 255 keeps the index between 1 and 509. Zero has no logarithm, hence the
            // separate case.
            tables.div[a][b] = zero ? 0 : exp[log[b] + 255 - log[a]];
        }
    }
    for (int e = 0; e < 256; ++e)
        for (int i = 0; i < 8; ++i)
            tables.bit_rows[e][i] = tables.mul[e][1u << i];
}

}  // namespace

const gf256_tables& gf256_build_tables()
{
    std::call_once(g_built, [] { build(g_tables); });
    return g_tables;
}

const gf256_tables& gf256() { return g_tables; }
