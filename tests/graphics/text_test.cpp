// Fonts and text layout: the atlas size rule, measuring, line breaks, centring and
// justification against a font of known metrics, and real fonts through FreeType.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "client/video/rendering/text_service_freetype.h"
#include "graphics_fakes.h"
#include "log_capture.h"
#include "recording_graphics_context.h"

namespace {

TEST(GlyphAtlasSize, StartsAtTheSquareAboveTheAreaAndHalvesAnUnusedHeight)
{
    struct Case {
        int line_height;
        int glyphs;
        int glyph_width;
        int width, height;
    } cases[] = {
        // 20 cells of 100 x 50 = 100000 pixels: square 512 (sqrt 316), 4 rows of 50 use 200 of 512.
        {48, 20, 98, 512, 256},
        // 4 cells of 10 x 10: square 32 (sqrt 20), two rows use more than half of it.
        {8, 4, 8, 32, 32},
        // 20 cells of 70 x 10: one a row in 128 needs 200 rows of height; 256 takes three a row.
        {8, 20, 68, 256, 128},
    };
    for (const Case& c : cases) {
        CharInfoMap map;
        for (int i = 0; i < c.glyphs; ++i)
            map[i] = CharInfo{0, 0, 0, 0, c.glyph_width, 0};
        int width = 0, height = 0;
        ASSERT_TRUE(ComputeAtlasSize(c.line_height, {{0, c.glyphs - 1}}, map, &width, &height));
        EXPECT_EQ(c.width, width) << c.glyphs << " x " << c.glyph_width;
        EXPECT_EQ(c.height, height) << c.glyphs << " x " << c.glyph_width;
    }
}

TEST(GlyphAtlasSize, RowTallerThanTheSquareIsRefusedInsteadOfWideningForever)
{
    // Three narrow glyphs of a 98-pixel line: one row of 100 never fits a 64-pixel height, however
    // wide the atlas grows.
    CharInfoMap map;
    for (int i = 0; i < 3; ++i)
        map[i] = CharInfo{0, 0, 0, 0, 8, 0};
    int width = 0, height = 0;
    EXPECT_FALSE(ComputeAtlasSize(98, {{0, 2}}, map, &width, &height));
}

// A font whose glyphs all advance 8 pixels (bearing 1, width 6, rest 1), blanks 4, ascent 10,
// descent 3 and line gap 2: a line step of 15.
class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.Initialize());
        font.atlas = context.MakeSurface(256, 64);
        font.layout = {256, 64, 1};
        font.metrics = {10, 3, 13, 4, 8, 2, 1, -1};
        for (int32_t c = 33; c <= 126; ++c)
            font.char_map[c] = CharInfo{(c - 33) * 8, 0, 0, 1, 6, 1};
        font.char_map[' '] = CharInfo{0, 0, 0, 0, 0, 4};
        font.char_map[0x411] = CharInfo{200, 16, 2, 1, 6, 1};  // Б
    }
    void TearDown() override { context.Shutdown(); }

    // The x of each glyph quad drawn (one per glyph; shadows excluded) and the line it is on.
    std::vector<std::pair<int, int>> GlyphPositions()
    {
        context.Flush();
        std::vector<std::pair<int, int>> positions;
        for (const auto& draw : context.draws)
            for (size_t v = 0; v < draw.vertices.size(); v += 4)
                positions.emplace_back(int(draw.vertices[v].x), int(draw.vertices[v].y));
        context.draws.clear();
        return positions;
    }

    RecordingGraphicsContext context;
    kr_font font;
};

TEST_F(TextLayoutTest, MeasuresWholeLinesAndWrapsAtTheGivenWidth)
{
    struct Case {
        const char* text;
        int wrap_width;  // 0: no wrapping
        int width, height;
    } cases[] = {
        {"word", 0, 32, 13},       // one line: ascent + descent
        {"word\n", 0, 32, 15},     // a line break: one whole line step
        {"ab cd", 0, 36, 13},      // the blank between counts, the trailing blanks do not
        {"ab cd", 30, 16, 28},     // wrapped into two lines
        {"ab\ncd", 0, 16, 28},
    };
    for (const Case& c : cases) {
        int width = c.wrap_width, height = -1;
        ASSERT_TRUE(context.MeasureText(c.text, -1, &font, &width, &height, c.wrap_width != 0));
        EXPECT_EQ(c.width, width) << c.text;
        EXPECT_EQ(c.height, height) << c.text;
    }
    int width = 0, height = 0;
    EXPECT_FALSE(context.MeasureText(nullptr, -1, &font, &width, &height, false));
    EXPECT_FALSE(context.MeasureText("a", -1, nullptr, &width, &height, false));
}

TEST_F(TextLayoutTest, BoxBreaksOncePerBlankRunAndCentresLines)
{
    context.DrawTextBox("a\n\nb", -1, &font, 0, 100, 100, 0, 1);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 99}, {0, 114}}), GlyphPositions()) << "two lines, not three";

    context.DrawTextBox("ab", -1, &font, 0, 0, 100, 0, 2);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{42, -1}, {50, -1}}), GlyphPositions()) << "(100 - 16) / 2";
}

TEST_F(TextLayoutTest, JustifiesEveryLineButTheLast)
{
    // Line 1 ends in LF: 56 pixels of words and blanks in 100, so each of the two gaps grows by 22.
    context.DrawTextBox("aa bb cc\ndd ee", -1, &font, 0, 0, 100, 0, 4);
    const std::vector<std::pair<int, int>> expected{{0, -1},  {8, -1},  {42, -1}, {50, -1}, {84, -1},
                                                    {92, -1}, {0, 14},  {8, 14},  {20, 14}, {28, 14}};
    EXPECT_EQ(expected, GlyphPositions());
}

TEST_F(TextLayoutTest, CodePointWithoutGlyphIsLoggedAndLaterGlyphsStillDraw)
{
    LogCapture log;
    context.DrawTextBox("\xC2\xAB\xD0\x91", -1, &font, 0, 0, 0, 0, 0);  // «Б
    context.Flush();
    ASSERT_EQ(1u, context.draws.size());
    ASSERT_EQ(8u, context.draws[0].vertices.size()) << "an empty quad for «, one for Б";
    const GraphicsVertex& b = context.draws[0].vertices[4];
    EXPECT_FLOAT_EQ(200.0f / 256.0f, b.u);
    EXPECT_FLOAT_EQ(16.0f / 64.0f, b.v);
    log.flush();
    EXPECT_EQ(1u, log.matching("Cannot find CharInfo for 171").size());
}

TEST_F(TextLayoutTest, DrawTextHasAShadowAndIgnoresTheTextColour)
{
    context.SetTextColor(0xff0000ff);
    ASSERT_TRUE(context.DrawText("ab", -1, &font, 10, 10));
    context.Flush();
    ASSERT_EQ(1u, context.draws.size());
    const auto& v = context.draws[0].vertices;
    ASSERT_EQ(16u, v.size());
    EXPECT_EQ(0xff000000u, v[0].color);
    EXPECT_EQ(KR_CONTEXT_DRAW_TEXT_COLOR, v[4].color);
    EXPECT_FLOAT_EQ(v[4].x + 1, v[0].x);
    EXPECT_FLOAT_EQ(v[4].y + 1, v[0].y);
}

std::vector<uint8_t> ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FreeTypeFontTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(context.Initialize()); }
    void TearDown() override { context.Shutdown(); }

    TestWindow window{320, 200};
    GraphicsContextDirectX context{&window, true, TestPlatform(nullptr, false)};
};

TEST_F(FreeTypeFontTest, FontKeepsItsOwnCopyOfTheBytesAndRendersItsAtlas)
{
    auto bytes = ReadFile(KR_TEST_FONT_PATH);
    ASSERT_FALSE(bytes.empty());
    auto font = context.CreateFont(bytes.data(), uint32_t(bytes.size()), 14, 96, "Roboto");
    ASSERT_TRUE(font);
    std::fill(bytes.begin(), bytes.end(), 0);
    bytes.clear();
    bytes.shrink_to_fit();

    const kr_font_metrics& m = font->metrics;
    EXPECT_GT(m.ascent, 0);
    EXPECT_EQ(m.ascent + m.descent, m.line_height);
    EXPECT_GT(m.space_advance, 0);
    const int w = font->layout.width, h = font->layout.height;
    EXPECT_EQ(0, w & (w - 1)) << "power-of-two width " << w;
    for (const auto& [code_point, glyph] : font->char_map) {
        EXPECT_LE(glyph.atlas_x + glyph.width + 2, w) << code_point;
        EXPECT_LE(glyph.atlas_y + m.line_height + 2, h) << code_point;
    }
    EXPECT_LT(font->char_map.at(0x42F).atlas_y * w + font->char_map.at(0x42F).atlas_x,
              font->char_map.at(0x401).atlas_y * w + font->char_map.at(0x401).atlas_x)
        << "the Cyrillic block comes before Ё";

    int width = 0, height = 0;
    ASSERT_TRUE(context.MeasureText("Привет, world", -1, font.get(), &width, &height, false));
    EXPECT_GT(width, 0);
    EXPECT_EQ(m.ascent + m.descent, height);
}

TEST_F(FreeTypeFontTest, DataThatIsNoFontOrCannotFitAnAtlasGivesNoFont)
{
    LogCapture log;
    const std::vector<uint8_t> garbage(1000, 0x5a);
    EXPECT_FALSE(context.CreateFont(garbage.data(), uint32_t(garbage.size()), 14, 96, "garbage"));
    EXPECT_FALSE(context.CreateFont(nullptr, 0, 14, 96, "none"));
    auto bytes = ReadFile(KR_TEST_FONT_PATH);
    EXPECT_FALSE(context.CreateFont(bytes.data(), uint32_t(bytes.size()), 3000, 96, "huge"));
    log.flush();
    EXPECT_FALSE(log.matching("Failed to FT_New_Memory_Face!").empty());
    EXPECT_FALSE(log.matching("Glyph atlas of the font does not fit").empty());
}

}  // namespace
