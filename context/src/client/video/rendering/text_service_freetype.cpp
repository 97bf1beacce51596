/*
 * Opens fonts through FreeType and turns a set of code points into one 8-bit coverage atlas plus a
 * table of glyph metrics. The service holds the FreeType library and hands out fonts, each owning
 * its face. A font measures the glyphs, ComputeAtlasSize picks the dimensions from the measured
 * widths, and the same row packing then places and renders them. Sizing and rendering have to use
 * the same glyph order and cell sizes, or the cells could run past the chosen height. Fonts must
 * be destroyed before their service, because FT_Done_FreeType also discards the faces still open.
 */
#include "client/video/rendering/text_service_freetype.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "client/video/rendering/abstract_surface.h"
#include "logger/logger.h"

namespace {

// Calls the visitor with every measured glyph of the ranges, in range order.
template <typename Visitor>
void ForEachGlyph(const CodePointRanges& ranges, const CharInfoMap& map, Visitor&& visit)
{
    for (const auto& range : ranges) {
        for (int32_t code_point = range.first; code_point <= range.second; ++code_point) {
            // A code point whose glyph could not be loaded has no entry, so it takes no cell.
            auto it = map.find(code_point);
            if (it != map.end())
                visit(code_point, it->second);
        }
    }
}

// Cells of (glyph width + 2) x (line height + 2) in rows of the given width; calls place with
// each glyph's cell position and answers the number of rows used.
template <typename Place>
int PackCells(int line_height, int atlas_width, const CodePointRanges& ranges, const CharInfoMap& map, Place&& place)
{
    int x = 0, y = 0, rows = 0;
    ForEachGlyph(ranges, map, [&](int32_t code_point, const CharInfo& glyph) {
        const int cell_width = glyph.width + 2;
        // Without any glyph the count stays 0, which makes the needed height 0 as well.
        if (rows == 0)
            rows = 1;
        // Cells 10 wide in a row of 128 start at 0, 10 and so on up to 110; the thirteenth would
        // end at 130, so it opens the next row at x 0.
        if (x + cell_width > atlas_width) {
            x = 0;
            y += line_height + 2;
            ++rows;
        }
        place(code_point, x, y);
        x += cell_width;
    });
    return rows;
}

class TextServiceFontFreeType : public AbstractTextServiceFont {
public:
    TextServiceFontFreeType(std::vector<uint8_t> data, FT_Face face) : data_(std::move(data)), face_(face) {}
    // The destructor body runs before the members are destroyed, so the face is closed while the
    // bytes in data_ still exist.
    ~TextServiceFontFreeType() override { FT_Done_Face(face_); }

    // FreeType gives the scaled metrics in 1/64 pixel and the descender as a negative number. An
    // ascender of 832, a descender of -208 and a height of 1088 give ascent 13, descent 3, line
    // height 16 and line gap 1. The space advance is 0 until MeasureGlyphs has met a space.
    kr_font_metrics GetMetrics() const override
    {
        const FT_Size_Metrics& size = face_->size->metrics;
        kr_font_metrics m{};
        m.ascent = int32_t(size.ascender >> 6);
        m.descent = int32_t((-size.descender) >> 6);
        m.line_height = m.ascent + m.descent;
        m.space_advance = space_advance_;
        m.max_advance = int32_t(size.max_advance >> 6);
        m.line_gap = int32_t(size.height >> 6) - m.ascent - m.descent;
        m.underline_thickness = face_->underline_thickness >> 6;
        if (m.underline_thickness == 0)
            m.underline_thickness = 1;
        m.underline_position = int32_t(std::ceil(double(face_->underline_position) / 64.0));
        return m;
    }

    void MeasureGlyphs(const CodePointRanges& ranges, CharInfoMap& map) override
    {
        for (const auto& range : ranges) {
            for (int32_t code_point = range.first; code_point <= range.second; ++code_point) {
                // A character the font lacks has index 0, the font's missing-glyph shape, and is
                // measured like any other; only a failed load leaves the code point out of the
                // map.
                if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, FT_ULong(code_point)), FT_LOAD_NO_BITMAP) != 0)
                    continue;
                const FT_Glyph_Metrics& g = face_->glyph->metrics;
                CharInfo info{};
                info.bearing = int32_t(g.horiBearingX / 64);
                // A width from a damaged font is kept within what an atlas can hold.
                info.width = int32_t(std::clamp<FT_Pos>(g.width >> 6, 0, kMaxAtlasSide));
                // The remainder makes the three parts add up to the whole-pixel advance: an
                // advance of 640/64 = 10 with bearing 1 and width 7 leaves 2. It goes negative
                // when the glyph reaches past its advance.
                info.rest = int32_t(g.horiAdvance / 64) - info.bearing - info.width;
                map[code_point] = info;
                if (code_point == ' ')
                    space_advance_ = int32_t(g.horiAdvance / 64);
            }
        }
    }

    // The measured entries go into the map before the size is known, so they stay there even when
    // this returns false; the surface is not touched in that case.
    bool RenderAtlas(const CodePointRanges& ranges, AbstractSurface& surface, AtlasLayout& layout,
                     CharInfoMap& map) override
    {
        layout.margin = 1;
        // Taken before the glyphs are measured, so its space advance may still be 0; only the
        // ascent and line height are used here.
        const kr_font_metrics m = GetMetrics();
        MeasureGlyphs(ranges, map);
        if (!ComputeAtlasSize(m.line_height, ranges, map, &layout.width, &layout.height)) {
            KR_LOG(KR_LOG_ERROR, "Glyph atlas of the font does not fit %d x %d", kMaxAtlasSide, kMaxAtlasSide);
            return false;
        }
        const int width = layout.width, height = layout.height;
        std::vector<uint8_t> pixels(size_t(width) * size_t(height), 0);
        // The visitor writes to the map being walked, which is fine because each visited code
        // point already has an entry and nothing is inserted.
        PackCells(m.line_height, width, ranges, map, [&](int32_t code_point, int x, int y) {
            CharInfo& glyph = map[code_point];
            glyph.atlas_x = x;
            glyph.atlas_y = y;
            // If rendering fails, the glyph keeps its cell position and the cell stays blank.
            if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, FT_ULong(code_point)), FT_LOAD_RENDER) != 0)
                return;
            const FT_GlyphSlot slot = face_->glyph;
            glyph.top_offset = m.ascent - slot->bitmap_top;
            // One column in from the cell's left edge, matching layout.margin; the cell's second
            // spare column separates it from its right neighbour.
            CopyBitmap(slot->bitmap, pixels, width, height, x + 1, y);
        });
        surface.LoadFromBuffer(pixels.data(), width, height, CSF_A8);
        return true;
    }

private:
    // Copies an 8-bit coverage bitmap; what falls outside the atlas is dropped.
    static void CopyBitmap(const FT_Bitmap& bitmap, std::vector<uint8_t>& pixels, int width, int height, int left,
                           int top)
    {
        // A glyph without ink, such as a space, has no buffer, and bitmaps in other pixel modes
        // are not one byte per pixel; both leave the cell blank.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || !bitmap.buffer)
            return;
        const int rows = int(bitmap.rows), columns = int(bitmap.width), pitch = bitmap.pitch;
        for (int r = 0; r < rows && top + r < height; ++r) {
            // A negative pitch stores the rows bottom-up.
            const uint8_t* source = pitch >= 0 ? bitmap.buffer + size_t(r) * size_t(pitch)
                                               : bitmap.buffer + size_t(rows - 1 - r) * size_t(-pitch);
            uint8_t* target = pixels.data() + size_t(top + r) * size_t(width);
            for (int c = 0; c < columns && left + c < width; ++c)
                target[left + c] = source[c];
        }
    }

    std::vector<uint8_t> data_;  // FreeType reads the face from these bytes for its whole life
    FT_Face face_;
    int32_t space_advance_ = 0;
};

std::unique_ptr<AbstractTextServiceFont> SizedFont(std::vector<uint8_t> data, FT_Face face, int height, int dpi)
{
    // The height is in points, passed in 1/64 units; a width of 0 means the same as the height. At
    // 96 dpi a height of 12 gives 12 * 96 / 72 = 16 pixels per em.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(height) * 64, FT_UInt(dpi), FT_UInt(dpi)) != 0)
        KR_LOG(KR_LOG_ERROR, "Failed to FT_Set_Char_Size!");
    return std::make_unique<TextServiceFontFreeType>(std::move(data), face);
}

}  // namespace

// A hundred glyphs 8 wide at line height 14 have cells of 10 x 16, an area of 16000 and a root of
// 126, so the side starts at 128. Twelve cells fit a row, nine rows need 144, and the width
// doubles to 256. Now 25 fit a row, four rows need 64, and the height halves to 64. The outputs
// are written only on success.
bool ComputeAtlasSize(int line_height, const CodePointRanges& ranges, const CharInfoMap& map, int* width,
                      int* height)
{
    const int cell_height = line_height + 2;
    double area = 0;
    ForEachGlyph(ranges, map, [&](int32_t, const CharInfo& glyph) {
        area += double(cell_height) * double(glyph.width + 2);
    });
    int side = 8;
    // The bound ends the doubling for huge areas; the side can then be 16384, which the check
    // further down rejects.
    while (side < int(std::sqrt(float(area))) && side <= kMaxAtlasSide)
        side *= 2;
    int atlas_width = side, atlas_height = side;
    auto needed = [&] { return PackCells(line_height, atlas_width, ranges, map, [](int32_t, int, int) {}) * cell_height; };
    int needed_height = needed();
    while (needed_height > atlas_height && atlas_width <= kMaxAtlasSide) {
        atlas_width *= 2;
        needed_height = needed();
    }
    if (atlas_width > kMaxAtlasSide || atlas_height > kMaxAtlasSide || needed_height > atlas_height)
        return false;
    // With no glyphs the needed height is 0 and the result is 8 x 4.
    if (needed_height <= atlas_height / 2)
        atlas_height /= 2;
    *width = atlas_width;
    *height = atlas_height;
    return true;
}

TextServiceFreeType::TextServiceFreeType()
{
    if (FT_Init_FreeType(&library_) != 0) {
        KR_LOG(KR_LOG_ERROR, "Failed to FT_Init_FreeType!");
        library_ = nullptr;
    }
}

TextServiceFreeType::~TextServiceFreeType()
{
    if (library_)
        FT_Done_FreeType(library_);
}

std::unique_ptr<AbstractTextServiceFont> TextServiceFreeType::CreateFont(const uint8_t* data, uint32_t size,
                                                                         int height, int dpi, const char*)
{
    if (!library_ || !data || size == 0)
        return nullptr;
    // FT_New_Memory_Face does not copy the data, so the face needs bytes that live as long as it
    // does.
    std::vector<uint8_t> bytes(data, data + size);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library_, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) {
        KR_LOG(KR_LOG_ERROR, "Failed to FT_New_Memory_Face!");
        return nullptr;
    }
    // Moving a vector keeps its heap buffer, so the address FreeType holds stays valid inside the
    // font.
    return SizedFont(std::move(bytes), face, height, dpi);
}

std::unique_ptr<AbstractTextServiceFont> TextServiceFreeType::CreateFontFromFile(const char* path, int height, int dpi)
{
    FT_Face face = nullptr;
    if (!library_ || !path || FT_New_Face(library_, path, 0, &face) != 0) {
        KR_LOG(KR_LOG_ERROR, "Failed to FT_New_Face!");
        return nullptr;
    }
    // No bytes to keep: FreeType reads the file through a stream of its own.
    return SizedFont({}, face, height, dpi);
}
