#pragma once
// The bandwidth sender's clock: spaces PAYLOAD messages evenly at the test's rate, and lets a
// sender that fell behind catch up in one burst. Pure arithmetic over monotonic nanoseconds;
// the caller sleeps. Not shared between threads.

#include <cstdint>
#include <functional>

namespace krnet {

class Pacer {
public:
    static constexpr double kMinRateKbit = 1000;
    static constexpr double kMaxRateKbit = 100000;

    // rate in kbit/s (1 kbit = 1024 bits), clamped to [1000, 100000]; message_size with the
    // header.
    Pacer(double rate_kbit, uint32_t message_size, int64_t duration_ns, int64_t start_ns);

    int64_t interval_ns() const { return interval_ns_; }
    int64_t end_ns() const { return start_ns_ + duration_ns_; }

    // How many messages are due at now_ns after `sent` were sent: a positive count to send at
    // once, or 0 and the microseconds to sleep until the next interval boundary.
    uint64_t next_burst(uint64_t sent, int64_t now_ns, int64_t* sleep_us) const;

private:
    int64_t start_ns_;
    int64_t duration_ns_;
    int64_t interval_ns_;
};

// What the paced stream needs of its surroundings (the monotonic clock, sleeping, the abort flag).
struct PacedStreamHost {
    std::function<int64_t()> now_ns;
    std::function<void(int64_t microseconds)> sleep;
    std::function<bool()> aborted;
};

// The sender's stream: one message per send call, paced until the pacer's end or the abort,
// both tested after every message. send returns the bytes the network took, 0 when it took
// nothing, or a failure (below 0), which ends the stream and is returned; otherwise 0. Only
// messages the network took count against the pace, so one it did not take is made up in the
// next burst.
int send_paced(const Pacer& pacer, const std::function<int()>& send, const PacedStreamHost& host);

}  // namespace krnet
