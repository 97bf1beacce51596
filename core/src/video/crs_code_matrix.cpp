/*
 * Keeps pointers to precomputed rows when m is small; otherwise stores one element per column,
 * from which cauchy computes each coefficient on demand.
 */
#include "crs_code_matrix.h"

#include "crs_tables.h"
#include "gf256.h"

CrsCodeMatrix::CrsCodeMatrix(int m) : small_rows_(m >= 2 && m <= crs_tables::kLargestSmallM)
{
    if (small_rows_) {
        for (int j = 1; j < m; ++j)
            small_row_[j] = crs_tables::small_row(m, j);
        return;
    }
    // Y_m: 1, then the column elements not used as row elements by rows 1 .. m-1.
    bool row_element[256] = {};
    for (int j = 1; j < m && j < 255; ++j)
        row_element[crs_tables::x_list[j]] = true;
    int x = 0;
    y_[x++] = 1;
    for (uint8_t element : crs_tables::p_list)
        if (!row_element[element] && x < kMaxBlocks)
            y_[x++] = element;
}

uint8_t CrsCodeMatrix::cauchy(int j, int x) const
{
    const uint8_t y = y_[x];
    // The divisor is zero only if y equals x_list[j], which the constructor prevents for p_list
    // columns by skipping the elements of rows 1 to m-1.
    return gf256_div(y, static_cast<uint8_t>(crs_tables::x_list[j] ^ y));
}
