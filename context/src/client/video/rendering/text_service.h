#pragma once
// Fonts: a text service opens font data at a character size; a font measures its glyphs and
// renders them once into an alpha-only atlas surface. kr_font is what the platform functions
// hand out: the font, its atlas and the glyph tables the layout reads. Player thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kr_context.h"

class AbstractSurface;

// One glyph: where its cell lies in the atlas and its horizontal metrics in whole pixels. The
// advance is bearing + width + rest.
struct CharInfo {
    int32_t atlas_x;
    int32_t atlas_y;
    int32_t top_offset;  // ascent minus the rendered bitmap's top
    int32_t bearing;
    int32_t width;
    int32_t rest;
};

using CodePointRanges = std::vector<std::pair<int32_t, int32_t>>;  // inclusive pairs
using CharInfoMap = std::map<int32_t, CharInfo>;

struct AtlasLayout {
    int width = 0;
    int height = 0;
    int margin = 0;
};

class AbstractTextServiceFont {
public:
    virtual ~AbstractTextServiceFont() = default;
    virtual kr_font_metrics GetMetrics() const = 0;
    virtual void MeasureGlyphs(const CodePointRanges& ranges, CharInfoMap& map) = 0;
    // Measures the glyphs, renders them into an atlas loaded into the surface as CSF_A8; false
    // when no atlas could be made.
    virtual bool RenderAtlas(const CodePointRanges& ranges, AbstractSurface& surface, AtlasLayout& layout,
                             CharInfoMap& map) = 0;
};

class AbstractTextService {
public:
    virtual ~AbstractTextService() = default;
    // Null when the data is no font. The data need not outlive the call.
    virtual std::unique_ptr<AbstractTextServiceFont> CreateFont(const uint8_t* data, uint32_t size, int height,
                                                                int dpi, const char* name) = 0;
    virtual std::unique_ptr<AbstractTextServiceFont> CreateFontFromFile(const char* path, int height, int dpi) = 0;
};

struct kr_font {
    kr_font();
    ~kr_font();

    std::unique_ptr<AbstractTextServiceFont> face;
    std::unique_ptr<AbstractSurface> atlas;
    AtlasLayout layout;
    kr_font_metrics metrics{};
    CodePointRanges ranges;
    CharInfoMap char_map;
    std::vector<CharInfo> glyphs;  // indexed by code point, grown on demand from char_map
};

// The code points every font renders, in atlas order.
const CodePointRanges& kr_font_code_point_ranges();
