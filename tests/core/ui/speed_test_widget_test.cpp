/*
 * Checks what the speed test widget and the background widget draw by reading back the calls that
 * the fake context records. The fixture loads the widget and a tile of its own, then draws the GUI
 * once before a test body starts. The widget tests set a state and public fields, clear the
 * recorded calls, draw, and compare positions, colours and texts. The clearing has to come right
 * before the draw, or calls of earlier draws would be counted too.
 */
#include "gui_fixture.h"
#include "ui/background_widget.h"
#include "ui/image.h"
#include "ui/speed_test_widget.h"

namespace {

// tile_ is loaded from SpeedTestWidget::kTile, so drawsOf can pick out the widget's draws by frame
// index without access to its internals.
class SpeedTestWidgetTest : public GuiTest {
protected:
    SpeedTestWidgetTest() : widget_(&gui_)
    {
        widget_.load(context_, resources_);
        tile_.load(context_, resources_, SpeedTestWidget::kTile);
        gui_.draw(context_);  // the screen size
    }
    ~SpeedTestWidgetTest() override
    {
        // This body runs before the members and the GuiTest base are destroyed, so context_ and
        // resources_ still exist while the two loads are undone in reverse order.
        tile_.release(context_, resources_);
        widget_.release(context_, resources_);
    }

    // The fill_rect calls of one colour on a horizontal line: (start, length) pairs.
    std::vector<std::pair<int64_t, int64_t>> dashesOn(int y, uint32_t colour) const
    {
        std::vector<std::pair<int64_t, int64_t>> dashes;
        // A connector is 2 pixels thick and centred on y, so for y 67 its dashes have top 66 and
        // height 2. The pairs keep the drawing order, which the comparisons rely on.
        for (const FakeCallRecord& call : fake_.calls_of(FakeCall::fill_rect))
            if (call.args[1] == y - 1 && call.args[3] == 2 && call.color == colour)
                dashes.emplace_back(call.args[0], call.args[2]);
        return dashes;
    }

    SpeedTestWidget widget_;
    TextureTile tile_;
};

TEST_F(SpeedTestWidgetTest, AtAQuarterOfTheCycleBothConnectorsAre148PixelsLong)
{
    widget_.setState(SpeedTestWidget::kRunning);
    widget_.update(0.25);
    fake_.clear_calls();
    widget_.draw(context_);

    // Upper: from x 245, in white, the arrow head (27 x 14) ends it at 245 + 148.
    const auto upper_arrow = drawsOf(tile_, 6);
    ASSERT_EQ(upper_arrow.size(), 1u);
    EXPECT_EQ(upper_arrow[0].args[0], 245 + 148 - 27);
    EXPECT_EQ(upper_arrow[0].args[1], 67 - 7);
    EXPECT_EQ(upper_arrow[0].color, 0xffffffffu);
    std::vector<std::pair<int64_t, int64_t>> expected_upper;
    // Dashes are 5 long and start at multiples of 10. The line ends at 393 and the head starts at
    // 366, so the last whole dash covers 360 to 365.
    for (int start = 250; start <= 360; start += 10)
        expected_upper.emplace_back(start, 5);
    EXPECT_EQ(dashesOn(67, 0xffffffff), expected_upper);

    // Lower: from x 245 at alpha 255 - 127.5 truncated, the arrow head at its start.
    const auto lower_arrow = drawsOf(tile_, 5);
    ASSERT_EQ(lower_arrow.size(), 1u);
    EXPECT_EQ(lower_arrow[0].args[0], 245);
    EXPECT_EQ(lower_arrow[0].color, 0x7fffffffu);
    // The head covers 245 to 272 and cuts the dash at 270 down to 3 pixels; the line's end at 393
    // cuts the dash at 390 in the same way.
    std::vector<std::pair<int64_t, int64_t>> expected_lower = {{272, 3}};
    for (int start = 280; start <= 380; start += 10)
        expected_lower.emplace_back(start, 5);
    expected_lower.emplace_back(390, 3);
    EXPECT_EQ(dashesOn(147, 0x7fffffff), expected_lower);
}

TEST_F(SpeedTestWidgetTest, ResultsShowPingSpeedLossesAndTheVerdict)
{
    widget_.setState(SpeedTestWidget::kResults);
    widget_.show_ping = true;
    widget_.ping = 23456;
    fake_.clear_calls();
    widget_.draw(context_);
    // 23456 is divided by 1000 and rounded to one decimal. Speed, losses and verdict still have
    // their initial values and add no text.
    EXPECT_EQ(textsDrawn(), (std::vector<std::string>{"Ping", "23.5 ms"}));
    EXPECT_EQ(drawsOf(tile_, 7).size(), 0u);  // no loss marker
    EXPECT_EQ(drawsOf(tile_, 2).size() + drawsOf(tile_, 3).size(), 0u);  // no verdict

    // The speed is divided by 1024, so 10240 reads as 10.0.
    widget_.speed = 10240;
    widget_.losses = 2.5f;
    widget_.verdict = SpeedTestWidget::kNormal;
    widget_.verdict_text = "Normal connection.";
    fake_.clear_calls();
    widget_.draw(context_);
    EXPECT_EQ(textsDrawn(), (std::vector<std::string>{"Ping", "23.5 ms", "Speed", "10.0 Mbit/s", "Losses", "2.5%",
                                                      "Normal connection.", "Ready to playing."}));
    EXPECT_EQ(textCall("2.5%").color, 0xffff0000u);
    EXPECT_EQ(textCall("Losses").color, 0xffffffffu);
    const auto marker = drawsOf(tile_, 7);
    ASSERT_EQ(marker.size(), 1u);
    EXPECT_EQ(marker[0].color, 0xffff0000u);
    EXPECT_EQ(marker[0].args[1], 209 - 27);
    const auto verdict = drawsOf(tile_, 3);
    ASSERT_EQ(verdict.size(), 1u);
    EXPECT_EQ(verdict[0].color, 0xfffcbf33u);
    // Integer division: 317 - 35 puts the verdict picture at x 282.
    EXPECT_EQ(verdict[0].args[0], 635 / 2 - 35);

    widget_.verdict = SpeedTestWidget::kBad;
    widget_.extra_text = "never for a bad verdict";
    fake_.clear_calls();
    widget_.draw(context_);
    EXPECT_EQ(drawsOf(tile_, 2).size(), 1u);
    const std::vector<std::string> texts = textsDrawn();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "never for a bad verdict"), texts.end());
}

TEST_F(GuiTest, BackgroundBlackensTheScreenBelowThePicture)
{
    fake_.set_screen_size(1920, 1080);
    BackgroundWidget background(&gui_);
    background.load(context_, resources_, "logo.txt");  // any descriptor: a 48-pixel-high picture
    fake_.clear_calls();
    gui_.draw(context_);
    const auto fills = fake_.calls_of(FakeCall::fill_rect);
    ASSERT_EQ(fills.size(), 1u);
    // The fill starts where the 48-pixel picture ends and covers the remaining 1032 rows over the
    // full screen width.
    EXPECT_EQ(fills[0].args, (std::vector<int64_t>{0, 48, 1920, 1080 - 48}));
    EXPECT_EQ(fills[0].color, 0xff000000u);
    EXPECT_EQ(background.background()->x(), (1920 - 280) / 2);
    EXPECT_EQ(background.background()->y(), 0);
    EXPECT_EQ(background.logo()->y(), 30);
    background.release(context_, resources_);
    // Releasing drops the logo, so the position checks have to come first.
    EXPECT_EQ(background.logo(), nullptr);
}

}  // namespace
