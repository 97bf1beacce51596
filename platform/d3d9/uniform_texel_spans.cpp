#include "d3d9/uniform_texel_spans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9 {
namespace {

// How far, in the rules' float input, the value the rasterizer computes for a pixel over
// uniform texels may lie from the nominal one: the filter's weights sum to one within a few
// units in the last place (about 1e-6 of the texel value), the stage and the blend multiply
// values of at most 2 and add a memory byte scaled by 1/255; together below 3e-6. The bound
// keeps a wide margin over that.
constexpr float kNominalSlack = 1e-5f;
// How far, in texels, the rasterizer's texture coordinate may lie from the affine one; the
// footprints are widened by this much.
constexpr double kTexelSlack = 0.5;
// The largest coordinate error a triangle may have for its footprints to be bounded.
constexpr double kWorstTexelError = 0.25;
// Texture coordinates past this size are not worth bounding (the sampler gives up at 1e6).
constexpr double kLargestCoordinate = 1e5;
// A run that is not uniform as a whole is tried in pieces of this many pixels.
constexpr int kPiece = 8;
// Pieces of runs whose footprint spans at most this many texel rows are read in place.
constexpr int kPieceRows = 8;

constexpr double kFloatEpsilon = std::numeric_limits<float>::epsilon();

// std::floor without the library call, for values well inside the int range.
int Floor(double value)
{
    const int truncated = int(value);
    return double(truncated) > value ? truncated - 1 : truncated;
}

}  // namespace

UniformTexelSpans::UniformTexelSpans(const pixel::PixelShader& shader, const pixel::Rgba& diffuse,
                                     const pixel::PixelBlender& blender, BlendTables& tables, const Corners& c,
                                     int x0, int x1, int y0, int y1)
    : shader_(shader), diffuse_(diffuse), blender_(blender), tables_(tables)
{
    const pixel::TexelSource& texture = shader_.texture;
    if (texture.width <= 0 || texture.height <= 0 || x0 > x1 || y0 > y1)
        return;
    const double ex1 = double(c.x[1]) - c.x[0], ey1 = double(c.y[1]) - c.y[0];
    const double ex2 = double(c.x[2]) - c.x[0], ey2 = double(c.y[2]) - c.y[0];
    const double area = ex1 * ey2 - ex2 * ey1;
    if (!std::isfinite(area) || area == 0.0)
        return;
    auto affine = [&](const float f[3], double* base, double* dx, double* dy) {
        const double f1 = double(f[1]) - f[0], f2 = double(f[2]) - f[0];
        *dx = (f1 * ey2 - f2 * ey1) / area;
        *dy = (f2 * ex1 - f1 * ex2) / area;
        *base = f[0] - *dx * c.x[0] - *dy * c.y[0];
    };
    affine(c.u, &u_base_, &u_dx_, &u_dy_);
    affine(c.v, &v_base_, &v_dx_, &v_dy_);

    // How far the rasterizer's coordinates may stray from the affine ones. Its barycentric
    // weights are edge functions over the area, in floats: the terms of an edge function reach
    // (extent) x (coordinate size) and each of its roundings costs half a unit in the last place
    // of that (the bound doubles their sum); the area carries the like error of extent squared.
    // The weights of the corners sum to one, so their errors move a coordinate by the corners'
    // differences; the interpolation's own roundings by units in the last place of the
    // coordinate.
    double size = std::max({std::fabs(double(x0)), std::fabs(double(x1)), std::fabs(double(y0)), std::fabs(double(y1))});
    double extent = 0;
    for (int k = 0; k < 3; ++k) {
        size = std::max({size, std::fabs(double(c.x[k])), std::fabs(double(c.y[k]))});
        for (int j = 0; j < 3; ++j)
            extent = std::max({extent, std::fabs(double(c.x[k]) - c.x[j]), std::fabs(double(c.y[k]) - c.y[j])});
    }
    const double weight_error =
        (16.0 * extent * size + 8.0 * extent * extent) * kFloatEpsilon / std::fabs(area) + 4.0 * kFloatEpsilon;
    auto coordinate_error = [&](const float f[3], int texels) {
        const double spread = std::fabs(double(f[0]) - f[2]) + std::fabs(double(f[1]) - f[2]);
        const double largest = std::max({std::fabs(double(f[0])), std::fabs(double(f[1])), std::fabs(double(f[2]))});
        return texels * (spread * weight_error + 8.0 * kFloatEpsilon * largest);
    };
    if (!(coordinate_error(c.u, texture.width) <= kWorstTexelError) ||
        !(coordinate_error(c.v, texture.height) <= kWorstTexelError))
        return;

    const pixel::StageCombiner& stage = shader_.combine;
    if (texture.format == D3DFMT_A8) {
        mask_ = stage.AlphaReadsTexture() ? 0xffu : 0u;  // an A8 texel's colour is always black
    } else {
        mask_ = (stage.ColourReadsTexture() ? 0x00ffffffu : 0u) |
                (stage.AlphaReadsTexture() && texture.format != D3DFMT_X8R8G8B8 ? 0xff000000u : 0u);
    }
    usable_ = true;
    const double pixels = (double(x1) - x0 + 1) * (double(y1) - y0 + 1);
    whole_ = UniformTable(Footprint(x0, x1, y0, y1), pixels + 4096);
}

UniformTexelSpans::TexelRange UniformTexelSpans::Footprint(double xa, double xb, double ya, double yb) const
{
    const bool linear = shader_.filter == D3DTEXF_LINEAR;
    // Texel centres sit at half-texel offsets for the linear filter; the filter reads one more
    // texel to the right and below.
    const double centre = linear ? 0.5 : 0.0;
    const int neighbour = linear ? 1 : 0;
    auto range = [&](double base, double dx, double dy, int texels, int* first, int* last) {
        // Affine: the extremes lie at the corners, and along x at the ends of each row.
        const double top = base + dy * ya, bottom = base + dy * yb;
        const double low = std::min(top, bottom) + std::min(dx * xa, dx * xb);
        const double high = std::max(top, bottom) + std::max(dx * xa, dx * xb);
        if (!(std::fabs(low) <= kLargestCoordinate && std::fabs(high) <= kLargestCoordinate))
            return false;
        *first = Floor(low * texels - centre - kTexelSlack);
        *last = Floor(high * texels - centre + kTexelSlack) + neighbour;
        return true;
    };
    TexelRange r{};
    if (!range(u_base_, u_dx_, u_dy_, shader_.texture.width, &r.first_column, &r.last_column) ||
        !range(v_base_, v_dx_, v_dy_, shader_.texture.height, &r.first_row, &r.last_row))
        return {0, -1, 0, -1};
    return r;
}

const UniformTexelSpans::Table* UniformTexelSpans::UniformTable(const TexelRange& range, double budget)
{
    const pixel::TexelSource& texture = shader_.texture;
    if (range.first_column > range.last_column || range.first_row > range.last_row)
        return nullptr;
    const int columns = int(std::min<int64_t>(int64_t(range.last_column) - range.first_column + 1, texture.width));
    const int rows = int(std::min<int64_t>(int64_t(range.last_row) - range.first_row + 1, texture.height));
    if (double(columns) * rows > budget)
        return nullptr;
    const bool one_byte = texture.format == D3DFMT_A8;
    // Whether the n texels from (column, row) on, in one row of memory, all read as `key`.
    auto all_read = [&](int column, int row, int n, uint32_t key) {
        const uint8_t* p = texture.At(column, row);
        if (one_byte) {
            for (int i = 0; i < n; ++i)
                if ((p[i] & mask_) != key)
                    return false;
            return true;
        }
        for (int i = 0; i < n; ++i) {
            uint32_t value;
            std::memcpy(&value, p + size_t(i) * 4, 4);
            if ((value & mask_) != key)
                return false;
        }
        return true;
    };
    const int first_column = pixel::Wrap(range.first_column, texture.width);
    const uint8_t* first = texture.At(first_column, pixel::Wrap(range.first_row, texture.height));
    uint32_t key = first[0];
    if (!one_byte)
        std::memcpy(&key, first, 4);
    key &= mask_;
    for (int r = 0; r < rows; ++r) {
        const int row = pixel::Wrap(range.first_row + r, texture.height);
        // The columns run to the texture's right edge and on from its left.
        for (int column = first_column, left = columns; left > 0; column = 0) {
            const int n = std::min(left, texture.width - column);
            if (!all_read(column, row, n, key))
                return nullptr;
            left -= n;
        }
    }
    return &TableFor(key, range.first_column, range.first_row);
}

const UniformTexelSpans::Table& UniformTexelSpans::TableFor(uint32_t key, int column, int row)
{
    for (const auto& [seen_key, table] : seen_)
        if (seen_key == key)
            return *table;
    const pixel::TexelSource& texture = shader_.texture;
    const pixel::Rgba out =
        shader_.combine(diffuse_, texture.Fetch(pixel::Wrap(column, texture.width), pixel::Wrap(row, texture.height)));
    const Table& table = tables_.For(out, blender_);
    seen_.emplace_back(key, &table);
    return table;
}

const BlendTables::Table& BlendTables::For(const pixel::Rgba& out, const pixel::PixelBlender& blender)
{
    std::array<uint32_t, 4> colour;
    std::memcpy(colour.data(), &out, sizeof colour);
    for (const Entry& entry : entries_)
        if (entry.colour == colour && entry.enabled == blender.enabled && entry.source == blender.source &&
            entry.destination == blender.destination)
            return *entry.table;
    auto table = std::make_unique<Table>();
    const float channels[4] = {out.b, out.g, out.r, out.a};  // memory order
    bool fill = true, keep = true;
    for (int i = 0; i < 4; ++i) {
        for (int memory = 0; memory < 256; ++memory) {
            const float value = blender.Channel(channels[i], out.a, uint8_t(memory));
            const uint8_t low = pixel::ToByte(value - kNominalSlack), high = pixel::ToByte(value + kNominalSlack);
            const int16_t byte = low == high ? int16_t(low) : int16_t(-1);
            table->bytes[i][memory] = byte;
            fill = fill && byte >= 0 && byte == table->bytes[i][0];
            keep = keep && byte == memory;
        }
    }
    table->kind = fill ? Table::kFill : keep ? Table::kKeep : Table::kLookUp;
    table->fill = uint32_t(table->bytes[0][0]) | uint32_t(table->bytes[1][0]) << 8 |
                  uint32_t(table->bytes[2][0]) << 16 | uint32_t(uint16_t(table->bytes[3][0])) << 24;
    entries_.push_back({colour, blender.enabled, blender.source, blender.destination, std::move(table)});
    return *entries_.back().table;
}

void BlendTables::Trim()
{
    // Each table is about 2 KB; a frame of the GUI uses a few dozen.
    constexpr size_t kKept = 256;
    if (entries_.size() > kKept)
        entries_.clear();
}

void UniformTexelSpans::Shade(int y, int first, int last, uint8_t* row, const ShadeRun& shade_run)
{
    if (whole_) {
        Apply(*whole_, first, last, row, shade_run);
    } else if (usable_) {
        Certify(y, first, last, row, shade_run);
    } else {
        shade_run(first, last, row);
    }
}

void UniformTexelSpans::Certify(int y, int first, int last, uint8_t* row, const ShadeRun& shade_run)
{
    const pixel::TexelSource& texture = shader_.texture;
    const int length = last - first + 1;
    const TexelRange whole = Footprint(first, last, y, y);
    const int rows = whole.last_row - whole.first_row + 1;
    if (whole.first_row < 0 || whole.last_row >= texture.height || whole.first_column > whole.last_column ||
        rows < 1 || rows > kPieceRows) {
        CertifyWrapping(y, first, last, whole, row, shade_run);
        return;
    }
    // The run's texel rows lie inside the texture; texels are read in place where its columns
    // do too. The whole run first (the inside of a panel passes at once), column by column, so
    // that a failure tells how many columns from the left are uniform; then pieces of the run,
    // which read the whole run's texel rows (a superset of their own) at the columns of their
    // own ends.
    const uint8_t* texel_rows[kPieceRows];
    for (int r = 0; r < rows; ++r)
        texel_rows[r] = texture.bits + size_t(whole.first_row + r) * size_t(texture.pitch);
    const size_t bytes = size_t(texture.BytesPerTexel());
    int uniform_end = whole.first_column;  // columns before it read as the first in every row
    const bool whole_inside = whole.first_column >= 0 && whole.last_column < texture.width;
    if (whole_inside) {
        const uint32_t key = Read(texel_rows[0] + size_t(whole.first_column) * bytes);
        uniform_end = UniformUntil(texel_rows, rows, whole.first_column, whole.last_column, key);
        if (uniform_end > whole.last_column) {
            Apply(TableFor(key, whole.first_column, whole.first_row), first, last, row, shade_run);
            return;
        }
    } else if (const Table* table = UniformTable(whole, 4.0 * length + 64)) {
        Apply(*table, first, last, row, shade_run);
        return;
    }
    if (length < 2 * kPiece) {  // its pieces would ask the same again
        shade_run(first, last, row);
        return;
    }
    const double centre = shader_.filter == D3DTEXF_LINEAR ? 0.5 : 0.0;
    const int neighbour = shader_.filter == D3DTEXF_LINEAR ? 1 : 0;
    const double u_row = u_base_ + u_dy_ * y;
    // Columns [known_start, known_end) read as `known` in every texel row: the whole run's
    // uniform columns at first, then those found ahead of the pieces, each column read once.
    // Consecutive uniform pieces of one table are written as one run.
    int known_start = 0, known_end = 0;
    uint32_t known = 0;
    const Table* known_table = nullptr;
    if (whole_inside) {
        known_start = whole.first_column;
        known_end = uniform_end;
        known = Read(texel_rows[0] + size_t(whole.first_column) * bytes);
    }
    const Table* run_table = nullptr;
    int run_start = first;
    auto end_run = [&](int end) {
        if (run_table)
            Apply(*run_table, run_start, end, row, shade_run);
        run_table = nullptr;
    };
    for (int start = first; start <= last; start += kPiece) {
        const int end = std::min(start + kPiece - 1, last);
        const double u_start = u_row + u_dx_ * start, u_end = u_row + u_dx_ * end;
        const int first_column = Floor(std::min(u_start, u_end) * texture.width - centre - kTexelSlack);
        const int last_column = Floor(std::max(u_start, u_end) * texture.width - centre + kTexelSlack) + neighbour;
        if (first_column < 0 || last_column >= texture.width) {  // around the texture's edge
            end_run(start - 1);
            if (const Table* table = UniformTable(Footprint(start, end, y, y), 4.0 * kPiece + 64))
                Apply(*table, start, end, row, shade_run);
            else
                shade_run(start, end, row);
            continue;
        }
        if (first_column < known_start || first_column >= known_end) {
            known_start = known_end = first_column;
            known = Read(texel_rows[0] + size_t(first_column) * bytes);
            known_table = nullptr;
        }
        // The columns beyond those known are read ahead, up to the first that differs.
        if (known_end <= last_column)
            known_end = UniformUntil(texel_rows, rows, known_end,
                                     std::max(last_column, std::min(whole.last_column, texture.width - 1)), known);
        if (last_column >= known_end) {
            end_run(start - 1);
            shade_run(start, end, row);
            continue;
        }
        if (!known_table)
            known_table = &TableFor(known, known_start, whole.first_row);
        if (known_table != run_table) {
            end_run(start - 1);
            run_table = known_table;
            run_start = start;
        }
    }
    end_run(last);
}

int UniformTexelSpans::UniformUntil(const uint8_t* const* texel_rows, int rows, int from, int to, uint32_t key) const
{
    const bool one_byte = shader_.texture.format == D3DFMT_A8;
    int column = from;
#if defined(__SSE2__)
    // Four texels (sixteen of A8) of every row at a time.
    const int step = one_byte ? 16 : 4;
    const __m128i mask = one_byte ? _mm_set1_epi8(char(mask_)) : _mm_set1_epi32(int32_t(mask_));
    const __m128i wanted = one_byte ? _mm_set1_epi8(char(key)) : _mm_set1_epi32(int32_t(key));
    const size_t bytes = one_byte ? 1 : 4;
    for (; column + step - 1 <= to; column += step) {
        __m128i alike = _mm_set1_epi32(-1);
        for (int r = 0; r < rows; ++r) {
            const __m128i texels =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(texel_rows[r] + size_t(column) * bytes));
            const __m128i read = _mm_and_si128(texels, mask);
            alike = _mm_and_si128(alike, one_byte ? _mm_cmpeq_epi8(read, wanted) : _mm_cmpeq_epi32(read, wanted));
        }
        const unsigned same = unsigned(_mm_movemask_epi8(alike));
        if (same != 0xffffu)
            return column + int(__builtin_ctz(~same)) / int(bytes);
    }
#endif
    const size_t bytes_per_texel = one_byte ? 1 : 4;
    for (; column <= to; ++column)
        for (int r = 0; r < rows; ++r)
            if (Read(texel_rows[r] + size_t(column) * bytes_per_texel) != key)
                return column;
    return to + 1;
}

void UniformTexelSpans::CertifyWrapping(int y, int first, int last, const TexelRange& whole, uint8_t* row,
                                        const ShadeRun& shade_run)
{
    const int length = last - first + 1;
    if (const Table* table = UniformTable(whole, 4.0 * length + 64)) {
        Apply(*table, first, last, row, shade_run);
        return;
    }
    if (length < 2 * kPiece) {
        shade_run(first, last, row);
        return;
    }
    for (int start = first; start <= last; start += kPiece) {
        const int end = std::min(start + kPiece - 1, last);
        if (const Table* table = UniformTable(Footprint(start, end, y, y), 4.0 * kPiece + 64))
            Apply(*table, start, end, row, shade_run);
        else
            shade_run(start, end, row);
    }
}

void UniformTexelSpans::Apply(const Table& table, int first, int last, uint8_t* row,
                              const ShadeRun& shade_run) const
{
    switch (table.kind) {
    case Table::kKeep:
        return;
    case Table::kFill: {
        auto* pixels = reinterpret_cast<uint32_t*>(row) + first;
        std::fill(pixels, pixels + (last - first + 1), table.fill);
        return;
    }
    case Table::kLookUp:
        for (int x = first; x <= last; ++x) {
            uint8_t* pixel = row + size_t(x) * 4;
            const int16_t b = table.bytes[0][pixel[0]], g = table.bytes[1][pixel[1]];
            const int16_t r = table.bytes[2][pixel[2]], a = table.bytes[3][pixel[3]];
            if ((b | g | r | a) < 0) {
                shade_run(x, x, row);
                continue;
            }
            pixel[0] = uint8_t(b);
            pixel[1] = uint8_t(g);
            pixel[2] = uint8_t(r);
            pixel[3] = uint8_t(a);
        }
        return;
    }
}

}  // namespace d3d9
