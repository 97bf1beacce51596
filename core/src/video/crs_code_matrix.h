#pragma once
// The code matrix of the video stream's redundancy code for one number m of recovery blocks:
// recovery block j is the sum over data columns x of coefficient(j, x) * data block x.
// Needs the field tables (gf256_build_tables) before use. Immutable after construction.

#include <cstdint>

class CrsCodeMatrix {
public:
    static constexpr int kMaxBlocks = 256;  // k + m

    // 1 <= m <= 255. Columns valid for x < 256 - m.
    explicit CrsCodeMatrix(int m);

    uint8_t coefficient(int j, int x) const
    {
        if (j == 0)
            return 1;
        if (small_rows_)
            return small_row_[j][x];
        return cauchy(j, x);
    }

private:
    uint8_t cauchy(int j, int x) const;

    bool small_rows_;
    const uint8_t* small_row_[8] = {};
    uint8_t y_[kMaxBlocks] = {};
};
