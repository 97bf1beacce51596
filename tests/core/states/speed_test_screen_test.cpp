// The speed-test screen on the in-player GUI over the recording fake context.

#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "network.server-client.pb.h"
#include "player/states/speed_test_screen.h"
#include "ui/button.h"
#include "ui/speed_test_widget.h"

namespace protocol = jx::network::protocol;

namespace {

class SpeedTestScreenTest : public GuiTest {
protected:
    // Gives the first widget in the GUI's list whose dynamic type is W or derives from it, or null
    // when there is none. The GUI's list changes with show and hide, so look the widget up again
    // after each show.
    template <typename W>
    W* find() const
    {
        for (Widget* widget : gui_.widgets())
            if (auto* typed = dynamic_cast<W*>(widget))
                return typed;
        return nullptr;
    }
    // The numbers and texts are fixed so that the tests can compare the panel's fields with them;
    // only the mark varies.
    static protocol::sc::QualityVerdict verdict(protocol::sc::QualityVerdict::Mark mark)
    {
        protocol::sc::QualityVerdict message;
        message.set_bandwidth(10.0);
        message.set_percent_lost(2.5);
        message.set_text("verdict");
        message.set_hint("hint");
        message.set_mark(mark);
        return message;
    }

    SpeedTestWidgetScreen screen_{gui_, resources_, "Quit"};
};

TEST_F(SpeedTestScreenTest, QuitIsHiddenAndDisabledUntilTheVerdict)
{
    // Counted before show, so that the last check proves hide takes away as many widgets as show
    // added.
    const size_t widgets_before = gui_.widgets().size();
    screen_.show(context_, 12000);
    const Button* quit = find<Button>();
    const SpeedTestWidget* panel = find<SpeedTestWidget>();
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(quit->command(), SpeedTestScreen::kQuitCommand);
    EXPECT_FALSE(quit->isVisible());
    EXPECT_FALSE(quit->isEnabled());
    EXPECT_EQ(panel->state(), SpeedTestWidget::kRunning);
    EXPECT_TRUE(panel->show_ping);
    EXPECT_EQ(panel->ping, 12000);

    // A speed report alone must not reveal Quit; that takes the verdict below.
    screen_.setSpeed(2048.0f);
    EXPECT_EQ(panel->speed, 2048);
    EXPECT_FALSE(quit->isVisible());

    screen_.showVerdict(verdict(protocol::sc::QualityVerdict::Normal));
    EXPECT_TRUE(quit->isVisible());
    EXPECT_TRUE(quit->isEnabled());
    EXPECT_EQ(panel->state(), SpeedTestWidget::kResults);
    EXPECT_EQ(panel->verdict_text, "verdict");
    EXPECT_EQ(panel->extra_text, "hint");
    EXPECT_FLOAT_EQ(panel->losses, 2.5f);

    // Disabling Quit is separate from hiding the screen: the button is still in the GUI here, so
    // its pointer can be read until hide.
    screen_.disableQuit();
    EXPECT_FALSE(quit->isEnabled());
    screen_.hide(context_);
    EXPECT_EQ(gui_.widgets().size(), widgets_before);
}

TEST_F(SpeedTestScreenTest, TheVerdictsMarkBecomesThePanelsMark)
{
    const std::pair<protocol::sc::QualityVerdict::Mark, int> cases[] = {
        {protocol::sc::QualityVerdict::Bad, SpeedTestWidget::kBad},
        {protocol::sc::QualityVerdict::Normal, SpeedTestWidget::kNormal},
        {protocol::sc::QualityVerdict::Good, SpeedTestWidget::kGood},
    };
    for (const auto& [mark, shown] : cases) {
        SCOPED_TRACE(shown);
        // Each mark gets its own show and hide. Without the hide, find could return the panel of
        // the previous mark, because it stops at the first match.
        screen_.show(context_, 0);
        screen_.showVerdict(verdict(mark));
        EXPECT_EQ(find<SpeedTestWidget>()->verdict, shown);
        screen_.hide(context_);
    }
}

}  // namespace
