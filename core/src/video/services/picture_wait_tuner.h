#pragma once
// How long the Player's step waits for a new picture: 50 ms at start, tuned between 1 and 50 ms
// every 5 s. While the frames' lag (input latency minus server delay minus ping) stays below
// 65 ms the wait shortens by 5 ms; a slow step lengthens it by 25 ms, and a wait that is found
// slow after a shortening for the third time in a row becomes the floor. Once 50 ms itself is found slow, tuning
// stops for good.
// Player thread only.

#include <cstdint>

class picture_wait_tuner {
public:
    static constexpr int kMaxTimeoutMs = 50;
    static constexpr int kMinTimeoutMs = 1;
    static constexpr int kSlowLagMs = 65;
    static constexpr uint64_t kIntervalNs = 5000000000ull;

    explicit picture_wait_tuner(uint64_t now_ns) : next_adjustment_ns_(now_ns) {}

    // Returns true when the time-out changed.
    bool adjust(uint64_t now_ns, int64_t input_latency_ms, int64_t server_delay_ms, int64_t ping_ms);
    int timeout_ms() const { return current_; }
    int floor_ms() const { return floor_; }

private:
    int current_ = kMaxTimeoutMs;
    int proposed_ = kMaxTimeoutMs;
    int floor_ = 0;
    int last_slow_ = 0;
    int repeats_ = 0;
    bool lowered_ = false;  // the last adjustment shortened the wait
    uint64_t next_adjustment_ns_;
};
