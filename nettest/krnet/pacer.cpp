/*
 * Turns a bit rate into a fixed interval per message and drives a send loop from it. send_paced
 * sends a burst, asks next_burst what is due, and sleeps when nothing is.
 */
#include "krnet/pacer.h"

#include <algorithm>

namespace krnet {

Pacer::Pacer(double rate_kbit, uint32_t message_size, int64_t duration_ns, int64_t start_ns)
    : start_ns_(start_ns), duration_ns_(duration_ns)
{
    // A NaN rate (a failed measurement upstream) paces at the minimum as well.
    const double rate = rate_kbit >= kMinRateKbit ? std::min(rate_kbit, kMaxRateKbit) : kMinRateKbit;
    // 1280 bytes at 1000 kbit/s are 10240 bits at 1024000 bit/s, so 10000000 ns. The minimum of 1
    // keeps next_burst from dividing by zero.
    interval_ns_ = std::max<int64_t>(1, static_cast<int64_t>(message_size * 8.0 * 1e9 / (rate * 1024.0)));
}

uint64_t Pacer::next_burst(uint64_t sent, int64_t now_ns, int64_t* sleep_us) const
{
    const int64_t elapsed = std::max<int64_t>(0, now_ns - start_ns_);
    // The extra one makes the first message due at the start itself. With a 10 ms interval, 3 are
    // due at 25 ms; if 3 were sent, the sleep is 5000 us.
    const auto due = static_cast<uint64_t>(elapsed / interval_ns_) + 1;
    if (sent < due)
        return due - sent;
    if (sleep_us)
        *sleep_us = (interval_ns_ - elapsed % interval_ns_) / 1000;
    return 0;
}

int send_paced(const Pacer& pacer, const std::function<int()>& send, const PacedStreamHost& host)
{
    uint64_t burst = 1;
    uint64_t taken = 0;
    while (host.now_ns() < pacer.end_ns() && !host.aborted()) {
        for (uint64_t i = 0; i < burst && host.now_ns() < pacer.end_ns() && !host.aborted(); ++i) {
            const int sent = send();
            if (sent < 0)
                return sent;
            if (sent > 0)
                ++taken;
        }
        int64_t sleep_us = 0;
        burst = pacer.next_burst(taken, host.now_ns(), &sleep_us);
        // Capped so that the sleep does not run past the end.
        if (burst == 0)
            host.sleep(std::min(sleep_us, (pacer.end_ns() - host.now_ns()) / 1000));
    }
    return 0;
}

}  // namespace krnet
