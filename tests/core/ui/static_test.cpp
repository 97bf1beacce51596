/*
 * Checks how Static splits text into placed words, how a link inside it answers the cursor, and
 * how UiTimer formats and places its time. The layout tests build a TextBlock from spans,
 * invalidate the layout, measure it with the fake's fixed font metrics and compare the resulting
 * blocks. Invalidating comes before measuring, because a text that was never invalidated keeps
 * size 0. The timer tests run on the fixture's clock, so no real time has to pass.
 */
#include "gui_fixture.h"
#include "ui/static.h"
#include "ui/ui_timer.h"

namespace {

// Black 21 in the fake: 10 pixels a character (and a space), ascent 16, descent 5.
constexpr int kAdvance = 10;
constexpr int kHeight = 21;

// The part of a TextRenderBlock that the layout cases compare. Positions are relative to the
// text's own origin, not to the screen.
struct Place {
    int x;
    int y;
    int width;
};

class StaticTest : public GuiTest {
protected:
    std::vector<Place> places(const Static& text) const
    {
        std::vector<Place> result;
        for (const TextRenderBlock& block : text.blocks())
            result.push_back(Place{block.x, block.y, block.width});
        return result;
    }
};

// EXPECT_EQ on vectors of Place needs this operator, found through the namespace that Place shares
// with it.
bool operator==(const Place& a, const Place& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width;
}

// GoogleTest finds this by its name and signature and prints readable places on a mismatch instead
// of raw bytes.
void PrintTo(const Place& place, std::ostream* out)
{
    *out << "(" << place.x << ", " << place.y << ", w " << place.width << ")";
}

TEST_F(StaticTest, WordLayout)
{
    const struct {
        const char* name;
        std::vector<std::string> spans;
        int mode;   // 0 one line, 1 wrapping left, 2 wrapping centred, 3 wrapping right
        int width;  // for wrapping
        // One block per word, empty words included. At width 95, "aaaa" covers 0 to 40 and "bbbb"
        // 50 to 90; "cccc" would start at 100, so it moves to the next line. Centring puts 300
        // pixels at (700 - 300) / 2 = 200, and right alignment starts 50 pixels at 650.
        std::vector<Place> blocks;
        // When wrapping, this is the given width, even if a single word is wider; on one line it
        // is the width of the content without a trailing blank.
        int layout_width;
        int layout_height;
    } cases[] = {
        {"two blanks collapse", {"ab  cd"}, 0, 0, {{0, 0, 20}, {30, 0, 20}}, 50, kHeight},
        {"a tab is a blank", {"ab\tcd"}, 0, 0, {{0, 0, 20}, {30, 0, 20}}, 50, kHeight},
        {"no spacing after the last word", {"ab "}, 0, 0, {{0, 0, 20}}, 20, kHeight},
        {"runs without blanks touch", {"ab", "cd"}, 0, 0, {{0, 0, 20}, {20, 0, 20}}, 40, kHeight},
        {"a leading blank gives an empty word", {" ab"}, 0, 0, {{0, kHeight, 0}, {10, 0, 20}}, 30, kHeight},
        {"a line break is a blank on one line", {"ab\ncd"}, 0, 0, {{0, 0, 20}, {30, 0, 20}}, 50, kHeight},
        {"a line break starts a line when wrapping", {"ab\ncd"}, 1, 700, {{0, 0, 20}, {0, kHeight, 20}}, 700,
         2 * kHeight},
        {"words wrap at the width", {"aaaa bbbb cccc"}, 1, 95, {{0, 0, 40}, {50, 0, 40}, {0, kHeight, 40}}, 95,
         2 * kHeight},
        {"a long word stands alone", {"aaaaaaaaaa b"}, 1, 50, {{0, 0, 100}, {0, kHeight, 10}}, 50, 2 * kHeight},
        {"centred", {std::string(30, 'a')}, 2, 700, {{200, 0, 300}}, 700, kHeight},
        {"right", {"ab cd"}, 3, 700, {{650, 0, 20}, {680, 0, 20}}, 700, kHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextBlock block(c.mode == 2 ? TextBlock::kCentre : c.mode == 3 ? TextBlock::kRight : TextBlock::kLeft);
        for (const std::string& span : c.spans)
            block.add(TextSpan(span, gui_.fontBlack21(), 0xffffffff));
        Static text(&gui_, block, c.mode != 0, nullptr);
        // The height passed here is only a start value; measuring replaces it with the height of
        // the lines.
        text.setSize(c.width, 0);
        text.invalidateLayout();
        text.measure(context_);
        EXPECT_EQ(places(text), c.blocks);
        EXPECT_EQ(text.getWidth(), c.layout_width);
        EXPECT_EQ(text.getHeight(), c.layout_height);
    }
}

TEST_F(StaticTest, RunsInDifferentFontsShareOneBaseline)
{
    TextBlock block;
    block.add(TextSpan("big", gui_.fontBlack21(), 0xffffffff));     // ascent 16, descent 5
    block.add(TextSpan(" small", gui_.fontLight11(), 0xffffffff));  // ascent 9, descent 2
    Static text(&gui_, block, false, nullptr);
    text.invalidateLayout();
    text.measure(context_);
    // The blank that leads " small" yields an empty word of its own, so "small" is block 2.
    ASSERT_EQ(text.blocks().size(), 3u);
    EXPECT_EQ(text.getHeight(), 16 + 5);
    // The bottom of a block less its descent is its baseline. With ascent 9 against 16, "small"
    // has to start 7 pixels lower than "big".
    EXPECT_EQ(text.blocks()[2].y + text.blocks()[2].height - text.blocks()[2].descent, 16);
    EXPECT_EQ(text.blocks()[0].y + text.blocks()[0].height - text.blocks()[0].descent, 16);
}

TEST_F(StaticTest, UntilItIsInvalidatedAStaticHasNoSize)
{
    Static text(&gui_, "never measured", 1, gui_.fontBlack21(), 0xffffffff);
    // Neither the constructor nor layout() marks the text for measuring, so it stays at 0 by 0.
    text.layout(1280, 720, context_);
    EXPECT_EQ(text.getWidth(), 0);
    EXPECT_EQ(text.getHeight(), 0);
}

TEST_F(StaticTest, ALinkTakesTheCommandOnlyUnderTheCursor)
{
    TextBlock block;
    block.add(TextSpan("Read the", gui_.fontBlack21(), 0xffffffff));
    block.add(TextSpan(" FAQ", gui_.fontBlack21(), 0xff1e90ff, 1, GUI_COMMAND_FAQ));
    Static text(&gui_, block, false, nullptr);
    text.setX(100);
    text.setY(100);
    text.invalidateLayout();
    text.measure(context_);
    // This refers into the text's own blocks, so hovered can be read after the cursor moves.
    // Measuring the text again could leave the reference dangling.
    const TextRenderBlock& link = text.blocks().back();
    const int link_x = 100 + link.x;

    gui_.setCursorPosition(105, 105);  // on "Read"
    // -1 stands for no command: the cursor is inside the text but not on a link.
    EXPECT_EQ(text.command(), -1);
    click(text);  // in the middle of the text, beside the link
    EXPECT_TRUE(commands_.empty());

    gui_.setCursorPosition(link_x + 5, 105);
    EXPECT_EQ(text.command(), GUI_COMMAND_FAQ);
    EXPECT_TRUE(link.hovered);
    input(InputSnapshot().press(0));
    input(InputSnapshot().release(0));
    EXPECT_EQ(commands_, std::vector<int>{GUI_COMMAND_FAQ});
}

TEST_F(GuiTest, TimerCountsWholeSeconds)
{
    using std::chrono::milliseconds;
    // Hours appear from 3600 seconds on and do not wrap at 24: 90000 gives 25 hours. In the last
    // case 59 + 61 makes 120 seconds, shown as two minutes.
    const struct {
        int start;
        std::vector<int> steps_ms;
        const char* text;
    } cases[] = {
        {3599, {}, "59:59"},
        {3599, {1000}, "01:00:00"},
        {0, {999}, "00:00"},
        // The fraction is not carried: 1.5 s then 0.6 s add one second only.
        {0, {1500, 600}, "00:01"},
        {90000, {}, "25:00:00"},
        {59, {61000}, "02:00"},
    };
    for (const auto& c : cases) {
        // The clock runs on from case to case, so each case needs a new timer that counts from its
        // own start value.
        UiTimer timer(&gui_, c.start, clock_.source());
        for (int step : c.steps_ms) {
            clock_.advance(milliseconds(step));
            timer.update(step / 1000.0);
        }
        EXPECT_EQ(timer.text(), c.text) << c.start;
    }
}

TEST_F(GuiTest, TimerIsCentredOnItsPosition)
{
    UiTimer timer(&gui_, 0, clock_.source());
    timer.setX(640);
    timer.setY(100);
    fake_.clear_calls();
    timer.draw(context_);
    const FakeCallRecord text = textCall("00:00");
    // Five characters of 10 pixels make 50, so the text starts at 615. Vertically 21 / 2 truncates
    // to 10, which gives 90.
    EXPECT_EQ(text.args[1], 640 - 5 * kAdvance / 2);
    EXPECT_EQ(text.args[2], 100 - kHeight / 2);
    EXPECT_EQ(timer.getHeight(), 20);
}

}  // namespace
