/*
 * Turns each send into one absolute deadline in nanoseconds, which the queries compare with now().
 * Repeats of an id only raise a counter; arm() derives the period from it.
 */
#include "input/resend_timer.h"

#include <algorithm>
#include <chrono>

#include "environment_system/environment_system.h"

uint64_t resend_timer::configured_base_ms()
{
    const int base = environment_system::get_int_mapped(KR_ENV_INPUTS_RESEND_INTERVAL, 0, kDefaultBaseMs);
    return base > 0 ? static_cast<uint64_t>(base) : kDefaultBaseMs;
}

resend_timer::resend_timer(uint64_t base_ms, Clock clock) : base_ms_(base_ms), clock_(std::move(clock)) { arm(); }

void resend_timer::recordSend(uint32_t id)
{
    if (id == last_id_) {
        ++repeats_;
    } else {
        last_id_ = id;
        repeats_ = 0;
    }
    arm();
}

// With a 20 ms base the first send waits 20 ms and each repeat 40 ms; with 5 ms it goes 5, 10, 20,
// 40 and stays there.
void resend_timer::arm()
{
    // Past 2^31 the factor stays 2^31; the cap has long taken over by then.
    const uint64_t factor = uint64_t{1} << std::min<uint32_t>(repeats_, 31);
    // Testing the base first keeps the product from overflowing: below the cap it is at most 39 *
    // 2^31.
    const uint64_t period_ms = base_ms_ >= kCapMs ? kCapMs : std::min(base_ms_ * factor, kCapMs);
    deadline_ = now() + static_cast<int64_t>(period_ms) * 1000000;
}

int64_t resend_timer::now() const
{
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
