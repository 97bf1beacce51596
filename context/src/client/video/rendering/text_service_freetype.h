#pragma once
// The text service over FreeType: faces opened from a private copy of the font bytes, glyphs
// measured and rendered once into an alpha atlas. Player thread only.

#include <memory>

#include "client/video/rendering/text_service.h"

typedef struct FT_LibraryRec_* FT_Library;

class TextServiceFreeType : public AbstractTextService {
public:
    TextServiceFreeType();
    ~TextServiceFreeType() override;
    TextServiceFreeType(const TextServiceFreeType&) = delete;
    TextServiceFreeType& operator=(const TextServiceFreeType&) = delete;

    std::unique_ptr<AbstractTextServiceFont> CreateFont(const uint8_t* data, uint32_t size, int height, int dpi,
                                                        const char* name) override;
    std::unique_ptr<AbstractTextServiceFont> CreateFontFromFile(const char* path, int height, int dpi) override;

private:
    FT_Library library_ = nullptr;
};

// The atlas a font's glyph cells need: starting from a square of the power of two just above the
// cells' total area, the width doubles until the cells packed in rows fit the height, and the
// height halves when they use at most half of it. False when that exceeds kMaxAtlasSide.
constexpr int kMaxAtlasSide = 8192;
bool ComputeAtlasSize(int line_height, const CodePointRanges& ranges, const CharInfoMap& map, int* width,
                      int* height);
