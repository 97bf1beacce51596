/*
 * Turns the frames' lag into the next wait: each due call may move proposed_, which takes effect
 * in current_ only if it differs and lies above floor_.
 */
#include "picture_wait_tuner.h"

#include <algorithm>

#include "logger/logger.h"

bool picture_wait_tuner::adjust(uint64_t now_ns, int64_t input_latency_ms, int64_t server_delay_ms, int64_t ping_ms)
{
    if (last_slow_ >= kMaxTimeoutMs || now_ns < next_adjustment_ns_)
        return false;
    const int64_t lag = std::max<int64_t>(0, input_latency_ms - server_delay_ms - ping_ms);
    if (lag >= kSlowLagMs) {
        if (proposed_ != kMaxTimeoutMs)
            proposed_ = std::min(proposed_ + 25, kMaxTimeoutMs);
        if (lowered_) {
            if (last_slow_ == current_) {
                // Found slow at 45 three times, each after a shortening, repeats_ goes 0, 1, 2 and
                // floor_ becomes 45, so a later proposal of 45 is refused.
                if (++repeats_ >= 2)
                    floor_ = current_;
            } else {
                repeats_ = 0;
                last_slow_ = current_;
            }
            lowered_ = false;
        }
    } else if (proposed_ != kMinTimeoutMs) {
        lowered_ = true;
        proposed_ = std::max(proposed_ - 5, kMinTimeoutMs);
    }
    bool changed = false;
    if (proposed_ != current_ && proposed_ > floor_) {
        current_ = proposed_;
        KR_LOG(KR_LOG_DEBUG, "set new timeout = %d", current_);
        changed = true;
    } else {
        // A refused proposal falls back to the wait in force, so the next step starts from there.
        proposed_ = current_;
    }
    next_adjustment_ns_ = now_ns + kIntervalNs;
    return changed;
}
