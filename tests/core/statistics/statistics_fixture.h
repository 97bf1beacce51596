#pragma once
// PlayerStatistics on clocks the test moves by hand.

#include <cstdint>
#include <memory>

#include "player/statistics/player_statistics.h"

struct ManualClocks {
    uint64_t monotonic_ms = 100000;
    uint64_t wall_ms_since_1601 = 13350000000000ULL;

    StatisticsClocks clocks()
    {
        return StatisticsClocks{[this] { return monotonic_ms; }, [this] { return wall_ms_since_1601; }};
    }
};

struct StatisticsFixture {
    ManualClocks time;
    std::unique_ptr<PlayerStatistics> statistics = std::make_unique<PlayerStatistics>(time.clocks());

    // One step at the given statistics time: the clock moves, the step starts, commit ends it.
    void step_at(uint64_t ms)
    {
        time.monotonic_ms = ms;
        double elapsed = 0.016;
        statistics->updateFrame(elapsed);
        statistics->commit();
    }
};
