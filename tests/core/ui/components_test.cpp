/*
 * Checks the loader, the progress bar, the state notification and the tips panel without a real
 * screen: they draw into a FakeContext that records its calls, and the tests work out positions
 * from the recorded arguments. A component is initialised or loaded with the context and the
 * resource manager, driven through setProgress, update or draw, and released in the test body.
 * Calls are cleared just before the draw under test, so that only its own are examined. The
 * fixture then checks that no surface or font is left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "embedded_test_resources.h"
#include "fake_context.h"
#include "log_capture.h"
#include "resource/resource_manager.h"
#include "ui/components/gui_progress_bar.h"
#include "ui/components/loader.h"
#include "ui/components/state_notifications.h"
#include "ui/components/tips-and-tricks/ui_tips_and_tricks.h"

namespace {

class ComponentTest : public ::testing::Test {
protected:
    // Runs after the test body, when the components have been released. The manager's cleanup must
    // come before the counts, so that what is still alive then is a leak.
    ~ComponentTest() override
    {
        resources_.cleanup(context_);
        EXPECT_EQ(fake_.live_surfaces(), 0u);
        EXPECT_EQ(fake_.live_fonts(), 0u);
    }

    // Where the stripe (frame 1, drawn in scrolled parts) ends on the screen.
    int stripeEnd(const TextureTile& tile) const
    {
        int end = 0;
        const TileFrame stripe = tile.frames()[1];
        // Scrolling changes the x and width of the source pieces, so the stripe is recognised by
        // the source y and height alone. The result is the largest target x plus width, or 0 when
        // no stripe was drawn.
        for (const FakeCallRecord& call : fake_.calls_of(FakeCall::draw_surface))
            if (call.args[5] == stripe.y && call.args[7] == stripe.height)
                end = std::max(end, static_cast<int>(call.args[0] + call.args[2]));
        return end;
    }

    // Must stay above context_, whose initialiser calls it: members are built in the order of
    // declaration.
    FakeContext fake_;
    kr_context* context_ = fake_.context();
    ResourceManager resources_;
};

TEST_F(ComponentTest, LoaderPercentOnlyGrowsUntilItIsDeactivated)
{
    Loader loader;
    loader.initialize(context_, resources_);
    loader.activate();
    const struct {
        int percent;
        const char* text;
        int kept_percent;
    } steps[] = {{30, "a", 30}, {20, "b", 30}, {101, "c", 30}, {100, "d", 100}, {-1, "e", 100}};
    // The percent is taken only when it grows and stays within 100: after 30, both 20 and 101
    // leave 30, and after 100 a -1 leaves 100. The text is replaced at each step, even when the
    // percent is refused.
    for (const auto& step : steps) {
        loader.setProgress(step.percent, step.text);
        EXPECT_EQ(loader.percent(), step.kept_percent) << step.percent;
        EXPECT_EQ(loader.text(), step.text);
    }
    // With keep set, deactivate changes nothing: the loader stays active with its percent and
    // text. Once keep is cleared, the same call switches it off and resets both.
    loader.setKeep(true);
    loader.deactivate();
    EXPECT_TRUE(loader.isActive());
    EXPECT_EQ(loader.percent(), 100);
    EXPECT_EQ(loader.text(), "e");
    loader.setKeep(false);
    loader.deactivate();
    EXPECT_FALSE(loader.isActive());
    EXPECT_EQ(loader.percent(), 0);
    EXPECT_EQ(loader.text(), "");
    loader.release(context_, resources_);
}

TEST_F(ComponentTest, LoaderDrawsThePercentCentredOnTheNumber)
{
    Loader loader;
    loader.initialize(context_, resources_);
    loader.setProgress(42, "Searching");
    fake_.clear_calls();
    loader.draw(context_);
    // Bold 16 in the fake: 8 pixels a character, 16 high; the animation frame is 104 high.
    bool percent_found = false;
    bool text_found = false;
    for (const FakeCallRecord& call : fake_.calls_of(FakeCall::draw_text_box)) {
        if (call.text == "42%") {
            percent_found = true;
            // Just the two digits are centred, 2 * 8 = 16 pixels, which gives x 632; the percent
            // sign hangs over to the right.
            EXPECT_EQ(call.args[1], (1280 - 16) / 2);
            // (104 + 720 - 16) / 2 is 404, so the percent stands at y 444 and the text below at
            // 484.
            EXPECT_EQ(call.args[2], (104 + 720 - 16) / 2 + 40);
        }
        if (call.text == "Searching") {
            text_found = true;
            EXPECT_EQ(call.args[2], (104 + 720 - 16) / 2 + 80);
            EXPECT_EQ(call.args[5], 2);
        }
    }
    // Without these flags the test would pass when neither text was drawn at all.
    EXPECT_TRUE(percent_found);
    EXPECT_TRUE(text_found);
    loader.release(context_, resources_);
}

TEST_F(ComponentTest, AMissingFontIsReportedAndTheLoaderDrawsNoText)
{
    EmbeddedTestResources no_font({{"Roboto-Bold.ttf", ""}});
    // Both the failure and the log capture have to be in place before initialize, where the font
    // is created and the warning is written.
    fake_.fail(FakeCall::create_font);
    LogCapture log(KR_LOG_WARNING);
    Loader loader;
    loader.initialize(context_, resources_);
    loader.setProgress(10, "text");
    fake_.clear_calls();
    loader.draw(context_);
    EXPECT_EQ(fake_.count(FakeCall::draw_text_box), 0u);
    EXPECT_TRUE(log.wait_for("Failed to load font! Check resources!"));
    EXPECT_THAT(log.entries(), ::testing::Contains("WW Loader::initialize: Failed to load font! Check resources!"));
    loader.release(context_, resources_);
    fake_.fail(FakeCall::create_font, 0);
}

TEST_F(ComponentTest, ProgressBarStripeFillsByPercentAndScrollsOnePixelPerUpdate)
{
    GuiProgressBar bar;
    bar.initialize(context_, resources_);
    // This tile is never drawn; it supplies the frame rectangles by which stripeEnd finds the
    // stripe.
    TextureTile tile;
    tile.load(context_, resources_, GuiProgressBar::kTile);
    ASSERT_EQ(tile.getFrameWidth(1), 375);
    // The bar stands at x 0: the stripe starts 2 pixels into the frame.
    const struct {
        int percent;
        int updates;  // scrolling does not change where the stripe ends
        // The fill is 375 * percent / 100 cut to whole pixels: 50 percent is 187.5 and gives 187,
        // so the stripe ends at 2 + 187 = 189.
        int fill;
    } cases[] = {{50, 0, 187}, {50, 100, 187}, {100, 0, 375}, {100, 300, 375}};
    for (const auto& c : cases) {
        GuiProgressBar scrolled;
        scrolled.initialize(context_, resources_);
        scrolled.activate();
        scrolled.setProgress(c.percent, "");
        for (int update = 0; update < c.updates; ++update)
            scrolled.update(0.016);
        fake_.clear_calls();
        scrolled.draw(context_);
        EXPECT_EQ(stripeEnd(tile), 2 + c.fill) << c.percent << " " << c.updates;
        scrolled.release(context_, resources_);
    }
    bar.activate();
    // The offset runs through 0 to 375 inclusive, so the return to 0 comes with update 376.
    for (int update = 1; update <= 375; ++update) {
        bar.update(0.016);
        ASSERT_EQ(bar.stripeOffset(), update);
    }
    bar.update(0.016);
    EXPECT_EQ(bar.stripeOffset(), 0);
    tile.release(context_, resources_);
    bar.release(context_, resources_);
}

TEST_F(ComponentTest, ProgressBarGrowsWithItsTextAtTheNextDraw)
{
    GuiProgressBar bar;
    bar.initialize(context_, resources_);
    EXPECT_EQ(bar.getWidth(), 379);
    EXPECT_EQ(bar.getHeight(), 28);
    bar.setProgress(10, "a text");
    // setProgress has no context to measure text with, so the height stays 28 until draw makes it
    // 64. sizeChanged is raised by that draw and lowered by the next update, which leaves the
    // owner the time between them to lay out again.
    EXPECT_EQ(bar.getHeight(), 28);
    bar.draw(context_);
    EXPECT_TRUE(bar.sizeChanged());
    EXPECT_EQ(bar.getHeight(), 28 + 11 + 25);  // light 11
    bar.activate();
    bar.update(0.016);
    EXPECT_FALSE(bar.sizeChanged());
    bar.release(context_, resources_);
}

TEST_F(ComponentTest, StateNoteFitsItsMiddlePiecesToTheText)
{
    const uint8_t face[] = {1};
    kr_font* font = kr_context_create_font(context_, face, sizeof face, 16, 96, "UTF-8");  // 8 pixels a character
    // The pieces are the m middle ones plus the two ends, and m is the smallest that fits. For
    // "abcde", 5 * 8 = 40 pixels, 12 middle pieces beside an icon would leave 78 - 41 = 37, and 13
    // leave 43.
    const struct {
        const char* text;
        int icon;
        int pieces;
        int width;
    } cases[] = {
        // 3 + 6m + 3 - (25 + 16) >= 40 needs m = 13.
        {"abcde", UiSimpleNotification::kNetworkIcon, 15, 3 + 13 * 6 + 3},
        // Without an icon 14 is reserved: 6 + 6m - 14 >= 40 needs m = 8.
        {"abcde", UiSimpleNotification::kNoIcon, 10, 3 + 8 * 6 + 3},
        // Without a text: 6 + 6m - 14 >= 0 needs m = 2.
        {"", UiSimpleNotification::kNoIcon, 4, 3 + 2 * 6 + 3},
    };
    for (const auto& c : cases) {
        UiSimpleNotification note(c.text, c.icon, font);
        note.load(context_, resources_);
        note.measure(context_);
        EXPECT_EQ(note.pieceCount(), c.pieces) << c.text << " " << c.icon;
        EXPECT_EQ(note.width(), c.width);
        note.release(context_, resources_);
    }
    // The notes were only lent the font, so the test destroys it, after the last note that uses
    // it; otherwise the fixture would count it as alive.
    kr_context_destroy_font(context_, &font);
}

TEST_F(ComponentTest, TipsStartAtTheInjectedRandomTipAndRotateEveryTwelveSeconds)
{
    unsigned draws = 0;
    const auto text_of = [](GUIText id) { return "text " + std::to_string(static_cast<int>(id)); };
    // The first draw gives 8, and 8 modulo the six tips is 2. A further draw would give another
    // number and raise the count checked below.
    ui_tips_and_tricks tips(text_of, [&] { return 8u + draws++; });
    tips.initialize(context_, resources_);
    EXPECT_EQ(tips.currentTip(), 2);
    ASSERT_EQ(tips.tips().size(), 6u);
    EXPECT_EQ(tips.tips()[2].header, text_of(GUIText::TIPS_AND_TRICKS_HEADER_F1));
    EXPECT_EQ(tips.tips()[2].body, text_of(GUIText::TIPS_AND_TRICKS_PRESS));
    EXPECT_EQ(tips.tips()[2].kind, 1);
    EXPECT_EQ(tips.tips()[5].frame, 5);

    tips.update(12.0);  // inactive: nothing moves
    EXPECT_EQ(tips.currentTip(), 2);
    tips.activate();
    tips.update(11.9);
    EXPECT_EQ(tips.currentTip(), 2);
    tips.update(0.1);
    EXPECT_EQ(tips.currentTip(), 3);
    // Shown again later in the run, the panel continues where it was.
    tips.deactivate();
    tips.activate();
    // From tip 3, three full periods go through 4 and 5 and wrap round to 0. The count of one draw
    // then shows that activating again picks no new random tip.
    for (int tip = 0; tip < 3; ++tip)
        tips.update(12.0);
    EXPECT_EQ(tips.currentTip(), 0);
    EXPECT_EQ(draws, 1u);

    fake_.clear_calls();
    tips.draw(context_);
    // Kind 0 with a 48-pixel picture: the text column starts at 59 + 10 from the panel's left.
    bool body_found = false;
    for (const FakeCallRecord& call : fake_.calls_of(FakeCall::draw_text_box)) {
        if (call.text == text_of(GUIText::TIPS_AND_TRICKS_PLUG_IN_CABLE)) {
            body_found = true;
            EXPECT_EQ(call.args[1], (1280 - 380) / 2 + 59 + 10);
            EXPECT_EQ(call.args[2], 720 - 150);
            EXPECT_EQ(call.args[3], 310);
            EXPECT_EQ(call.args[5], 1);
        }
    }
    EXPECT_TRUE(body_found);
    tips.release(context_, resources_);
}

}  // namespace
