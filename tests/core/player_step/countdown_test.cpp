#include <gtest/gtest.h>

#include <cstdint>

#include "player/step/remaining_time_countdown.h"
#include "step_fakes.h"

namespace {

TEST(RemainingTimeCountdown, TheServersFigureIsApproachedOrJumpedTo)
{
    struct Case {
        int shown;
        int server;
        double speed;
        int shown_after;
    } cases[] = {
        {98, 100, 0.98, 98},  // close: the local countdown drifts towards the server's
        {102, 100, 1.02, 102},
        {98, 200, 1.0, 200},  // far apart: a jump
        {2, 0, 1.0, 0},       // the server says 0: a jump, not a division by zero
        {0, 0, 1.0, 0},
        {3, -5, 1.0, 0},      // a negative figure counts as none left
        {100, INT32_MIN, 1.0, 0},  // malformed extremes: no overflow in the difference
        {-100, INT32_MAX, 1.0, INT32_MAX},
    };
    for (const Case& c : cases) {
        FakeStepHost host;
        host.frame.remaining = c.shown;
        RemainingTimeCountdown countdown(host);
        countdown.setTimeLeft(c.server);
        EXPECT_DOUBLE_EQ(countdown.speed(), c.speed) << c.shown << " vs " << c.server;
        EXPECT_EQ(host.frame.remaining, c.shown_after) << c.shown << " vs " << c.server;
    }
}

TEST(RemainingTimeCountdown, TheBadgeGoesDownOncePerSecondAndStopsAtZero)
{
    FakeStepHost host;
    host.frame.remaining = 2;
    RemainingTimeCountdown countdown(host);
    countdown.setTimerEnabled(true);

    const int expected[] = {2, 1, 1, 0, 0, 0};
    for (const int shown : expected) {
        countdown.accumulate(0.5);
        countdown.tick();
        EXPECT_EQ(host.frame.remaining, shown);
    }
    EXPECT_FALSE(countdown.isTimerEnabled());
}

TEST(RemainingTimeCountdown, ItRunsOnlyWhileEnabledAndTheBadgeIsShown)
{
    FakeStepHost host;
    host.frame.remaining = 10;
    RemainingTimeCountdown countdown(host);
    countdown.accumulate(1.0);
    countdown.tick();
    EXPECT_EQ(host.frame.remaining, 10);  // not enabled

    countdown.setTimerEnabled(true);
    host.frame.badge_shown = false;
    countdown.accumulate(1.0);
    countdown.tick();
    EXPECT_EQ(host.frame.remaining, 10);

    // Enabling restarts at normal speed.
    host.frame.badge_shown = true;
    countdown.setTimeLeft(12);
    EXPECT_NE(countdown.speed(), 1.0);
    countdown.setTimerEnabled(true);
    EXPECT_EQ(countdown.speed(), 1.0);
    countdown.accumulate(1.0);
    countdown.tick();
    EXPECT_EQ(host.frame.remaining, 9);
}

}  // namespace
