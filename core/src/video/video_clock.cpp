/*
 * Supplies the real clocks: microseconds from Stopwatch, and nanoseconds from steady_clock, which
 * changes to the system time do not move.
 */
#include "video_clock.h"

#include <chrono>

#include "common/thread.h"

uint64_t SystemVideoClock::now_microseconds() const
{
    return Stopwatch::now_microseconds();
}

uint64_t SystemVideoClock::monotonic_nanoseconds() const
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
