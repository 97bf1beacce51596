/*
 * Draws the updater's window contents and its question into memory and checks pixels and sizes, so
 * no window is needed. The bar test finds the fill by its colour on one row, y = 200, through
 * fill_end(). The tests that draw text load a language first, because the messages come from the
 * loaded texts, and stop if no font renderer can be created.
 */
#include <gtest/gtest.h>

#include "question_picture.h"
#include "temp_folder.h"
#include "updater_artwork.h"
#include "updater_picture.h"
#include "updater_questions.h"
#include "updater_texts.h"

namespace {

uint8_t blue(uint32_t pixel)
{
    return uint8_t(pixel);
}

// The bar's fill colour where the fill is solid.
bool is_fill(uint32_t pixel)
{
    // The top byte is masked off, so only the three colour bytes count.
    return (pixel & 0xFFFFFFu) == 0x0C68BFu;
}

// Where the fill's solid part ends on the bar's middle line.
int fill_end(const RgbaImage& picture)
{
    // The whole row is scanned and the rightmost match kept; -1 means no solid fill was found.
    int end = -1;
    for (int x = 0; x < picture.width; ++x) {
        if (is_fill(picture.at(x, 200)))
            end = x;
    }
    return end;
}

TEST(UpdaterPicture, TheBarGrowsWithTheBytesAndStaysInItsFrame)
{
    const RgbaImage background = updater_background();
    ASSERT_EQ(background.width, 700);
    ASSERT_EQ(background.height, 438);
    // The full bar ends at 577 and is 440 pixels long, so it starts near 137; 500 of 1000 adds 220
    // and ends at 357.
    const struct {
        int64_t done, total;
        int end;  // last solid fill pixel on the middle line; -1 for none
    } cases[] = {
        {0, 1000, -1},
        {500, 1000, 357},    // half of the 440 pixels between the ends
        {1000, 1000, 577},
        {9000, 1000, 577},   // a lying size never overruns the frame
        {10, 0, -1},         // nothing announced: no division by zero, an empty bar
    };
    for (const auto& c : cases) {
        const RgbaImage picture = draw_updater_picture(background, ProgressSnapshot{c.done, c.total, ""}, nullptr);
        // An empty bar must match exactly, since a tolerance of 1 would let a fill pixel at x = 0
        // pass for -1.
        EXPECT_NEAR(fill_end(picture), c.end, c.end < 0 ? 0 : 1) << c.done << " of " << c.total;
        EXPECT_LT(blue(picture.at(350, 190)), 60) << "the frame's top edge";
    }
}

TEST(UpdaterPicture, RendersWithoutAWindowToPng)
{
    load_texts("ru");
    const std::unique_ptr<TextRenderer> text = TextRenderer::create(kStatusFontFamily, kStatusFontPixels);
    ASSERT_NE(text, nullptr);
    const std::string status = get_text(UPDATER_TEXT_LOADING_FILE) + std::string("bin/\xff\xfe.so", 9);
    const RgbaImage picture = draw_updater_picture(updater_background(), ProgressSnapshot{300, 1000, status}, text.get());
    // The status line sits centred above the bar, its box ending 20 pixels above the middle line.
    int dark_left = picture.width, dark_right = -1, dark_bottom = -1;
    for (int y = 100; y < 185; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The three bytes compare as one number, so the bar's 0x0C68BF would count as dark
            // too; the scan therefore ends at row 184, above the bar.
            if ((picture.at(x, y) & 0xFFFFFFu) < 0x404040u) {
                dark_left = std::min(dark_left, x), dark_right = std::max(dark_right, x);
                dark_bottom = std::max(dark_bottom, y);
            }
        }
    }
    // Stops here if nothing dark was found, before the starting values enter the midpoint.
    ASSERT_GE(dark_right, 0);
    EXPECT_NEAR((dark_left + dark_right) / 2, 350, 12);
    EXPECT_LE(dark_bottom, 180);
    EXPECT_GE(dark_bottom, 165);

    TempFolder folder;
    const std::string path = folder.path() + "/updater-window.png";
    ASSERT_TRUE(write_png(picture, path));
    if (const char* keep = std::getenv("KR_UPDATER_PICTURE_OUT"))
        write_png(picture, keep);
    EXPECT_EQ(updater_icons().size(), 5u);
}

TEST(UpdaterQuestionPicture, StaysSmallWhateverTheMessageHolds)
{
    load_texts("en");
    const std::unique_ptr<TextRenderer> text = TextRenderer::create(kStatusFontFamily, kStatusFontPixels);
    ASSERT_NE(text, nullptr);
    // The many short lines strain the limit on lines, the single long paragraph the wrapping.
    std::string many_lines, long_paragraph;
    for (int i = 0; i < 20000; ++i)
        many_lines += "x\n";
    for (int i = 0; i < 5000; ++i)
        long_paragraph += "word ";
    for (const std::string& message : {many_lines, long_paragraph, retry_question_message(many_lines)}) {
        const QuestionLayout layout = layout_question(*text, message, "Retry", "Cancel");
        EXPECT_LE(layout.lines.size(), 24u);
        EXPECT_LE(layout.height, 700);
        EXPECT_EQ(layout.width, 540);
        const RgbaImage picture = draw_question(layout, *text);
        EXPECT_EQ(picture.pixels.size(), size_t(layout.width) * size_t(layout.height));
    }
    const QuestionLayout cut = layout_question(*text, many_lines, "Retry", "Cancel");
    // The last line that is kept carries the ellipsis that marks the cut.
    EXPECT_EQ(cut.lines.back(), "x…");
}

}  // namespace
