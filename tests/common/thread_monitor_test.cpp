#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "log_capture.h"
#include "thread_monitor/thread_monitor_service.h"

namespace {

constexpr int64_t kMs = 1000000;

// A watchdog that is never started: the test moves its clock and runs its cycle by hand.
class ThreadMonitorTest : public ::testing::Test {
protected:
    ThreadMonitorTest() : service({1000, 10, [this] { return now.load(); }}) {}

    void advance(int64_t milliseconds) { now += milliseconds * kMs; }
    size_t count(const std::string& text)
    {
        log.flush();
        return log.matching(text).size();
    }

    std::atomic<int64_t> now{5000 * kMs};
    LogCapture log;
    ThreadMonitorService service;
};

TEST_F(ThreadMonitorTest, TickingThreadLogsStartAndOneTickAndNoWarning)
{
    auto monitor = service.registerThread("worker");
    service.check();
    for (int i = 0; i < 30; ++i) {
        advance(100);
        monitor->tick();
        service.check();
    }
    EXPECT_EQ(count("started (worker)"), 1u);
    EXPECT_EQ(count("tick (worker)"), 1u);
    EXPECT_EQ(count("does not respond"), 0u);
    char thread_id[16];
    std::snprintf(thread_id, sizeof thread_id, "%x", current_thread_os_id());
    EXPECT_THAT(log.entries(), ::testing::Contains("II ThreadMonitorService::execute: thread #0(" + std::string(thread_id) + ") started (worker)"));
}

TEST_F(ThreadMonitorTest, StalledThreadIsWarnedOnceUntilItTicksAgain)
{
    auto monitor = service.registerThread("stalling");
    service.check();  // started: deadline = now + 1000 ms
    advance(1001);
    service.check();
    service.check();
    advance(500);
    service.check();
    EXPECT_EQ(count("does not respond"), 1u);
    const auto warning = log.matching("does not respond");
    EXPECT_NE(warning[0].find("WW "), std::string::npos);
    EXPECT_NE(warning[0].find("does not respond 1 ms (stalling)"), std::string::npos) << warning[0];

    monitor->tick();  // recovery: the tick is logged again
    service.check();
    EXPECT_EQ(count("tick (stalling)"), 1u);
    advance(1200);
    service.check();
    EXPECT_EQ(count("does not respond"), 2u);
}

TEST_F(ThreadMonitorTest, ErrorClearsTheHangFlagWithoutMovingTheDeadline)
{
    auto monitor = service.registerThread("failing");
    service.check();
    advance(1500);
    service.check();
    EXPECT_TRUE(monitor->error("disk on fire"));
    service.check();  // the error is handled, and the thread is still overdue: warned again
    EXPECT_EQ(count("error \"disk on fire\" (failing)"), 1u);
    EXPECT_EQ(count("does not respond"), 2u);
}

TEST_F(ThreadMonitorTest, ReleasingTheMonitorStopsWatchingAndNumbersKeepCounting)
{
    auto first = service.registerThread("same");
    auto second = service.registerThread("same");
    service.check();
    first.reset();
    service.check();
    auto third = service.registerThread("later");
    service.check();
    EXPECT_EQ(count("thread #0("), 2u);  // started, stopped
    EXPECT_EQ(count("stopped (same)"), 1u);
    EXPECT_EQ(count("thread #1("), 1u);
    EXPECT_EQ(count("thread #2("), 1u);
    advance(2000);
    second->tick();
    third->tick();
    service.check();
    EXPECT_EQ(count("does not respond"), 0u);
}

TEST(ThreadMonitor, MonitorOutlivingItsServiceIsHarmless)
{
    auto service = std::make_unique<ThreadMonitorService>();
    auto monitor = service->registerThread("orphan");
    service.reset();
    monitor->tick();
    EXPECT_FALSE(monitor->error("too late"));
    monitor.reset();
}

// The process-wide watchdog running for real: a thread keeps ticking while the service is
// destroyed; nothing deadlocks and nothing touches freed memory (run under ThreadSanitizer too).
TEST(ThreadMonitor, DestroyInstanceWhileThreadsTick)
{
    LogCapture log;
    ThreadMonitorService::instance()->start();
    std::atomic<bool> stop{false};
    std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread("ticker");
    std::thread ticker([&] {
        while (!stop) {
            monitor->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(log.wait_for("started (ticker)"));
    ThreadMonitorService::destroy_instance();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    ticker.join();
    monitor.reset();
    ThreadMonitorService::destroy_instance();
}

// Mended: the process-wide service a caller asked for is not destroyed under it. The
// destruction waits until the caller has finished with the service (it used to free the
// service at once, and the caller then registered on freed memory); the caller's monitor
// reports into nothing afterwards.
TEST(ThreadMonitor, DestroyInstanceWaitsForTheCallerThatHasTheService)
{
    std::shared_ptr<IThreadMonitor> monitor;
    std::atomic<bool> destroyed{false};
    std::thread destroyer;
    {
        const auto service = ThreadMonitorService::instance();
        destroyer = std::thread([&destroyed] {
            ThreadMonitorService::destroy_instance();
            destroyed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(destroyed.load());
        monitor = service->registerThread("caller");
    }
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    monitor->tick();
    EXPECT_FALSE(monitor->error("after the destruction"));
    monitor.reset();
}

}  // namespace
