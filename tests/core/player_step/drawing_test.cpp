#include <gtest/gtest.h>

#include "fake_context.h"
#include "player/step/player_drawing.h"
#include "player/step/statistics_overlay.h"
#include "step_fakes.h"

namespace {

class DrawingTest : public ::testing::Test {
protected:
    // One step of the given length; render is the shell's flag (a new picture was drawn).
    void step(double delta, bool new_picture = false)
    {
        render = new_picture;
        drawing.step(StepContext{fake.context(), nullptr, delta, &render, nullptr});
    }
    size_t redraws() const { return fake.count(FakeCall::draw_video_surface); }

    FakeContext fake;
    FakeStepHost host;
    RecordingSleep sleep;
    StatisticsOverlay overlay{host};
    PlayerDrawing drawing{host, overlay, sleep};
    bool render = false;
};

TEST_F(DrawingTest, WithoutANewPictureTheLastOneIsRedrawnOncePer16Ms)
{
    const size_t expected_frames[] = {0, 0, 0, 1, 1, 1, 1, 2};
    for (const size_t frames : expected_frames) {
        step(0.005);
        EXPECT_EQ(host.frame.drawn.size(), frames);
        EXPECT_EQ(redraws(), frames);
    }
    EXPECT_TRUE(render);  // the shell presents the redrawn frame
    // Without an armed experiment its offer panel is asked for (hidden) in each drawn frame.
    EXPECT_EQ(host.frame.panels, (std::vector<std::string>{"offer:0:0", "offer:0:0"}));
    EXPECT_NEAR(host.frame.drawn[0], 0.020, 1e-9);  // the layers get the time since the last frame
    EXPECT_TRUE(sleep.slept.empty());
}

TEST_F(DrawingTest, ANewPictureIsDrawnAtOnce)
{
    step(0.001, true);
    EXPECT_EQ(host.frame.drawn.size(), 1u);
    EXPECT_EQ(redraws(), 0u);  // the decoder drew it already
}

TEST_F(DrawingTest, WithAScreenUpStepsArePacedTo16MsBySleeping)
{
    host.frame.screen_up = true;
    step(0.002);  // 2 ms of work
    for (int i = 0; i < 3; ++i)
        step(0.016);  // 2 ms of work and the 14 ms slept
    EXPECT_EQ(sleep.slept, (std::vector<long>{14, 14, 14, 14}));
    EXPECT_EQ(host.frame.drawn.size(), 4u);

    step(0.030);  // a slow step does not sleep
    EXPECT_EQ(sleep.slept.size(), 4u);
}

TEST_F(DrawingTest, AStopRequestCutsThePacingSleepShort)
{
    drawing.stop();
    EXPECT_EQ(sleep.interrupts, 1);
}

TEST_F(DrawingTest, TheOverlayIsDrawnOnlyWhileShown)
{
    step(0.020);
    EXPECT_EQ(fake.count(FakeCall::draw_text), 0u);
    overlay.toggle();
    step(0.020);
    // Eight lines, the version and the time of day.
    EXPECT_EQ(fake.count(FakeCall::draw_text), 10u);
}

TEST(StatisticsOverlay, LinesWithoutFiguresSayNotAvailable)
{
    PlayerStatistics statistics;
    const OverlayFacts facts{"abc/-", {1280, 720, 2, 100}, true};
    const std::vector<std::string> lines = statisticsOverlayLines(statistics, facts);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "ID: abc/-  |  1280x720  |  S:00/C:00/TD:00/D:00/U:00fps  |  00");
    EXPECT_EQ(lines[1], "bitrate V: 0.0Mbit/s - 0.0Mbit/s (HW, High)  |  A:   0kbit/s  |  I:   0kbit/s (UDP)");
    EXPECT_EQ(lines[2], "frames N/A");
    EXPECT_EQ(lines[3], "v-packets N/A");
    EXPECT_EQ(lines[4], "packets N/A");
    EXPECT_EQ(lines[5], "ping N/A  |  decoder N/A");
    EXPECT_EQ(lines[6], "inputs L: N/A  |  SD: N/A  |  F: N/A  |  TM: N/A");
    EXPECT_EQ(lines[7], "inputs feedback N/A");
}

TEST(StatisticsOverlay, VersionText)
{
    EXPECT_EQ(versionText(59851, ""), "version: 1.4.47.59851 (build 59851)");
    EXPECT_EQ(versionText(60000, " (available version: 60001)"),
              "version: 1.4.47.59851 (build 60000) (available version: 60001)");
}

}  // namespace
