#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>

#include "common/thread.h"

namespace {

std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* format, ...)
{
    std::string out = "previous";
    va_list args;
    va_start(args, format);
    string_vformat(out, format, args);
    va_end(args);
    return out;
}

TEST(StringVformat, FormatsGrowsAndReportsEmptyOutput)
{
    EXPECT_EQ(format("%d-%s", 42, "x"), "42-x");
    const std::string long_text(5000, 'a');
    EXPECT_EQ(format("%s!", long_text.c_str()), long_text + "!");
    EXPECT_EQ(format("%s", ""), ">> Format error, format string: %s");
}

TEST(Stopwatch, RestartMeasuresTheTimeBetweenCalls)
{
    // Upper bounds are clock readings taken around the stopwatch's own, not fixed deadlines: a
    // loaded machine may pause the test between any two lines.
    const auto seconds_since = [](uint64_t microseconds) {
        return static_cast<double>(Stopwatch::now_microseconds() - microseconds) * 1e-6;
    };
    const uint64_t constructed = Stopwatch::now_microseconds();
    Stopwatch watch;
    const double first = watch.restart();
    EXPECT_LE(first, seconds_since(constructed));
    sleep_milliseconds(20);
    const uint64_t before_restart = Stopwatch::now_microseconds();
    const double seconds = watch.restart();
    EXPECT_GE(seconds, 0.019);
    EXPECT_LE(seconds, seconds_since(constructed));
    const double elapsed = watch.elapsed_seconds();
    EXPECT_LE(elapsed, seconds_since(before_restart));
    sleep_milliseconds(2);
    EXPECT_GE(watch.lap_microseconds(), 1900u);
}

class CountingThread : public Thread {
public:
    ~CountingThread() { join(); }
    void start() { launch(); }
    std::atomic<int> cycles{0};

private:
    void execute() override
    {
        while (!is_stop_requested()) {
            ++cycles;
            sleep_milliseconds(1);
        }
    }
};

TEST(Thread, NeverStartedDestroysAtOnceAndStartedOneStops)
{
    { CountingThread idle; }
    CountingThread running;
    running.start();
    while (running.cycles.load() == 0)
        sleep_milliseconds(1);
}

TEST(CriticalSection, IsReentrant)
{
    CriticalSection section;
    CriticalSectionLock outer(section);
    CriticalSectionLock inner(section);
    SUCCEED();
}

}  // namespace
