/*
 * Checks with real threads and the steady clock that an interrupt cuts a sleep short, and that one
 * sent while nobody sleeps is kept for the next sleep and then used up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "player/step/render_pacing.h"

namespace {

TEST(InterruptibleSleep, AnInterruptEndsTheSleepInProgressOrElseTheNextOne)
{
    InterruptibleSleep sleep;
    const auto started = std::chrono::steady_clock::now();
    std::thread interrupter([&sleep] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sleep.interrupt();
    });
    // The gap between 30 seconds asked for and 10 allowed leaves room for a slow machine.
    sleep.sleepFor(std::chrono::seconds(30));
    interrupter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    sleep.interrupt();
    const auto again = std::chrono::steady_clock::now();
    sleep.sleepFor(std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(10));

    // Once only: the next sleep runs its length.
    const auto normal = std::chrono::steady_clock::now();
    sleep.sleepFor(std::chrono::milliseconds(20));
    EXPECT_GE(std::chrono::steady_clock::now() - normal, std::chrono::milliseconds(19));
}

}  // namespace
