/*
 * Finds a font file through fontconfig, opens it with FreeType, and measures or paints single
 * lines of text with it. measure and draw walk the code points in the same way, so a measured
 * width matches what is drawn. Both load each glyph into the face's one glyph slot, which makes
 * even these const methods unfit for two threads at once.
 */
#include "text_renderer.h"

#include <fontconfig/fontconfig.h>

#include "updater_canvas.h"
#include "utf8_text.h"

namespace {

// The file of the face fontconfig picks for the family; empty when it finds none. A
// configuration of our own, released here, instead of fontconfig's process-wide one, which
// lives until the process ends.
std::string matched_font_file(const std::string& family)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return std::string();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!pattern) {
        FcConfigDestroy(config);
        return std::string();
    }
    // Both substitutions must come before the match: they add the configuration's rules and the
    // default values to the pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    // The path belongs to match, so it is copied into file before match is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return file;
}

// FreeType gives 1/64 pixels; adding 32 rounds to the nearest whole one: 95 becomes 1, 96 becomes
// 2.
int pixels(FT_Pos twenty_sixths)
{
    return int((twenty_sixths + 32) >> 6);
}

}  // namespace

std::unique_ptr<TextRenderer> TextRenderer::create(const std::string& family, int pixel_size)
{
    std::string file = matched_font_file(family);
    if (file.empty())
        file = matched_font_file("sans-serif");
    FT_Library library = nullptr;
    if (file.empty() || FT_Init_FreeType(&library) != 0)
        return nullptr;
    FT_Face face = nullptr;
    // Setting the size can fail after the face was opened, so the face may need releasing here,
    // ahead of its library.
    if (FT_New_Face(library, file.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixel_size)) != 0) {
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
        return nullptr;
    }
    return std::unique_ptr<TextRenderer>(new TextRenderer(library, face));
}

TextRenderer::~TextRenderer()
{
    // The face goes first: FT_Done_FreeType also discards the library's faces, and releasing one
    // after that would touch freed memory.
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
}

TextRenderer::Extent TextRenderer::measure(const std::string& text) const
{
    Extent extent;
    extent.ascent = pixels(face_->size->metrics.ascender);
    extent.height = pixels(face_->size->metrics.height);
    // Advances are rounded one by one, as draw moves its pen. A character that cannot be loaded
    // adds no width here and is skipped there.
    for (const char32_t code : utf8_to_code_points(text)) {
        if (FT_Load_Char(face_, code, FT_LOAD_DEFAULT) == 0)
            extent.width += pixels(face_->glyph->advance.x);
    }
    return extent;
}

void TextRenderer::draw(RgbaImage& image, int left, int top, const std::string& text, uint32_t colour) const
{
    const int baseline = top + pixels(face_->size->metrics.ascender);
    int pen = left;
    for (const char32_t code : utf8_to_code_points(text)) {
        if (FT_Load_Char(face_, code, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot glyph = face_->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        // Only 8-bit grey bitmaps stored from the top row down are painted; the pen moves on in
        // any case, as it must for a blank.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.pitch > 0) {
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    const uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
                    // bitmap_top counts upwards from the baseline: with the baseline at 20 and
                    // bitmap_top 12, the glyph's first row lands on y = 8.
                    blend_pixel(image, pen + glyph->bitmap_left + int(column), baseline - glyph->bitmap_top + int(row),
                                colour, coverage / 255.0);
                }
            }
        }
        pen += pixels(glyph->advance.x);
    }
}
