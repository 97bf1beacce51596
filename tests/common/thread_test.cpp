#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <memory>
#include <string>
#include <thread>

#include "common/thread.h"
#include "poll_until.h"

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

// What a counting thread's body did, kept apart from the thread object so that it can still be
// read once the object is gone.
struct BodyRecord {
    std::atomic<int> cycles{0};
    std::atomic<bool> returned{false};
};

class CountingThread : public Thread {
public:
    explicit CountingThread(std::shared_ptr<BodyRecord> record) : record_(std::move(record)) {}
    ~CountingThread() { join(); }
    void start() { launch(); }

private:
    void execute() override
    {
        while (!is_stop_requested()) {
            ++record_->cycles;
            sleep_milliseconds(1);
        }
        record_->returned = true;
    }

    std::shared_ptr<BodyRecord> record_;
};

// Destroys the thread on a thread of its own, with a bound: a destructor that never returns
// fails the test instead of hanging it.
bool destroyed_within(std::unique_ptr<CountingThread> thread, std::chrono::milliseconds timeout)
{
    std::shared_ptr<CountingThread> owner = std::move(thread);
    return kr_test::finishes_within([owner]() mutable { owner.reset(); }, timeout);
}

TEST(Thread, NeverStartedDestroysAtOnceAndStartedOneStops)
{
    auto idle_record = std::make_shared<BodyRecord>();
    auto idle = std::make_unique<CountingThread>(idle_record);
    EXPECT_TRUE(idle->is_stop_requested());
    EXPECT_TRUE(destroyed_within(std::move(idle), std::chrono::milliseconds(2000)));
    EXPECT_EQ(idle_record->cycles.load(), 0);

    auto record = std::make_shared<BodyRecord>();
    auto running = std::make_unique<CountingThread>(record);
    running->start();
    ASSERT_TRUE(kr_test::poll_until([&] { return record->cycles.load() > 0; }));
    EXPECT_FALSE(running->is_stop_requested());
    EXPECT_FALSE(record->returned.load());
    ASSERT_TRUE(destroyed_within(std::move(running), std::chrono::seconds(10)));
    // The destructor returned only after the body had: nothing runs on the freed object.
    EXPECT_TRUE(record->returned.load());
}

TEST(CriticalSection, HolderMayLockAgainAndOthersWaitForItsLastUnlock)
{
    struct Observed {
        CriticalSection section;
        std::atomic<bool> contender_locked{false};
        bool excluded_while_held_twice = false;
        bool excluded_while_held_once = false;
    };
    auto observed = std::make_shared<Observed>();
    const auto contender_locks_within = [&observed](std::chrono::milliseconds window) {
        return kr_test::poll_until([&observed] { return observed->contender_locked.load(); }, {}, window);
    };
    // The holder runs on a thread of its own: a lock that is not re-entrant fails the test
    // instead of hanging it.
    const bool holder_finished = kr_test::finishes_within([observed, contender_locks_within] {
        observed->section.lock();
        observed->section.lock();
        std::thread contender([observed] {
            CriticalSectionLock lock(observed->section);
            observed->contender_locked = true;
        });
        observed->excluded_while_held_twice = !contender_locks_within(std::chrono::milliseconds(20));
        observed->section.unlock();
        observed->excluded_while_held_once = !contender_locks_within(std::chrono::milliseconds(20));
        observed->section.unlock();
        contender.join();
    });
    ASSERT_TRUE(holder_finished);
    EXPECT_TRUE(observed->excluded_while_held_twice);
    EXPECT_TRUE(observed->excluded_while_held_once);
    EXPECT_TRUE(observed->contender_locked.load());
}

}  // namespace
