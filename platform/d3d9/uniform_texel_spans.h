#pragma once
// The fast path of textured triangles in one colour, the GUI's quads: runs of pixels whose
// texel footprint (every texel the sampler can read for them) holds one value, written from a
// table rather than shaded one by one. A full-screen backdrop stretched from a few opaque texels
// becomes a row fill; the inside of a panel or a strip becomes a fill or a table look-up.
//
// The pixels are those the per-pixel rules give, not an approximation of them: over texels of
// one value the filter returns that value up to a few units in the last place, so a table entry
// is the byte the rules give the nominal colour over that memory byte, and it is kept only when
// every value within a bound far above that error gives the same byte (the rules are monotone
// in their input). Entries that cannot be vouched for, and runs whose footprint is not uniform,
// are shaded by the caller's per-pixel rules.
//
// Threads: made and used on the player thread for one triangle.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "d3d9/pixel_rules.h"

namespace d3d9 {

// What the output merger leaves of each memory byte, per channel (B, G, R, A), for a shaded
// colour: the tables of the colours seen lately, kept by the device across draws (a GUI frame
// shows the same few colours over and over).
class BlendTables {
public:
    struct Table {
        enum Kind { kFill, kKeep, kLookUp } kind;
        uint32_t fill;                      // kFill: the pixel written whatever was there
        std::array<int16_t, 256> bytes[4];  // kLookUp: the byte left, or -1 where not vouched for
    };
    // The table stays valid until the next Trim.
    const Table& For(const pixel::Rgba& out, const pixel::PixelBlender& blender);
    // Forgets the tables when many have gathered; called between draws.
    void Trim();

private:
    struct Entry {
        std::array<uint32_t, 4> colour;
        bool enabled;
        D3DBLEND source, destination;
        std::unique_ptr<Table> table;
    };
    std::vector<Entry> entries_;
};

class UniformTexelSpans {
public:
    // The triangle's corners as the rasterizer placed them: screen positions and texture
    // coordinates.
    struct Corners {
        float x[3], y[3], u[3], v[3];
    };
    // Shades the pixels first..last of the row at `row` (its pixel 0) by the per-pixel rules.
    using ShadeRun = std::function<void(int first, int last, uint8_t* row)>;

    // `x0`..`x1`, `y0`..`y1`: the pixels the triangle may cover (its clipped bounding box).
    UniformTexelSpans(const pixel::PixelShader& shader, const pixel::Rgba& diffuse, const pixel::PixelBlender& blender,
                      BlendTables& tables, const Corners& corners, int x0, int x1, int y0, int y1);

    // Whether every pixel of the triangle is written in one colour whatever it held.
    bool OverwritesEveryPixel() const { return whole_ && whole_->kind == Table::kFill; }

    // Writes the pixels first..last of row y; `row` points at the row's pixel 0.
    void Shade(int y, int first, int last, uint8_t* row, const ShadeRun& shade_run);

private:
    using Table = BlendTables::Table;
    struct TexelRange {
        int first_column, last_column, first_row, last_row;
    };

    TexelRange Footprint(double xa, double xb, double ya, double yb) const;
    // The table of the range's one texel value, or null when the range holds more than one or
    // more texels than the budget.
    const Table* UniformTable(const TexelRange& range, double budget);
    // A texel's bytes that the stage reads; `bits` points at the texel.
    uint32_t Read(const uint8_t* bits) const
    {
        uint32_t value = bits[0];
        if (shader_.texture.format != D3DFMT_A8)
            std::memcpy(&value, bits, 4);
        return value & mask_;
    }
    // The first column from `from` to `to` whose texel in one of the rows does not read as
    // `key` (to + 1 when all do); the columns lie inside the texture.
    int UniformUntil(const uint8_t* const* texel_rows, int rows, int from, int to, uint32_t key) const;
    const Table& TableFor(uint32_t key, int column, int row);
    void Certify(int y, int first, int last, uint8_t* row, const ShadeRun& shade_run);
    // The same for a run whose footprint wraps around the texture's edges or spans many rows.
    void CertifyWrapping(int y, int first, int last, const TexelRange& whole, uint8_t* row,
                         const ShadeRun& shade_run);
    void Apply(const Table& table, int first, int last, uint8_t* row, const ShadeRun& shade_run) const;

    pixel::PixelShader shader_;
    pixel::Rgba diffuse_;
    pixel::PixelBlender blender_;
    // Whether the texture coordinates over the triangle are known well enough to bound its
    // footprints; when not, every pixel goes to the per-pixel rules.
    bool usable_ = false;
    // u and v as affine functions of the screen position: value = base + dx * x + dy * y.
    double u_base_ = 0, u_dx_ = 0, u_dy_ = 0, v_base_ = 0, v_dx_ = 0, v_dy_ = 0;
    uint32_t mask_ = 0;  // the texel bytes the stage reads
    const Table* whole_ = nullptr;  // the table of the whole triangle, when its footprint is uniform
    BlendTables& tables_;
    std::vector<std::pair<uint32_t, const Table*>> seen_;  // texel bytes and their table
};

}  // namespace d3d9
