#pragma once
// Lines of text drawn with FreeType from the face fontconfig matches for a family (its own
// substitute, a sans-serif face, when the family is not installed). Used by one thread at a
// time (the window thread, or a test).

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>

#include "rgba_image.h"

class TextRenderer {
public:
    struct Extent {
        int width = 0;
        int height = 0;  // the line's height
        int ascent = 0;  // from the line's top to its baseline
    };

    // Nothing when no face can be found or loaded.
    static std::unique_ptr<TextRenderer> create(const std::string& family, int pixel_size);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // UTF-8 text; bytes that are no UTF-8 count as U+FFFD.
    Extent measure(const std::string& text) const;
    // Draws the line with its box's top left corner at (left, top).
    void draw(RgbaImage& image, int left, int top, const std::string& text, uint32_t colour) const;

private:
    TextRenderer(FT_Library library, FT_Face face) : library_(library), face_(face) {}

    FT_Library library_;
    FT_Face face_;
};
