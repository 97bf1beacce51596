/*
 * Keeps a bounded queue of send times and turns an echoed one into a round-trip sample, using each
 * entry at most once.
 */
#include "report_time_list.h"

#include <algorithm>

void report_time_list::add(uint64_t send_time)
{
    times_.push_back(send_time);
    if (times_.size() > kCapacity)
        times_.pop_front();
}

std::optional<uint64_t> report_time_list::take_latency(uint64_t arrival, uint64_t t1, uint64_t t2)
{
    const auto match = std::find(times_.begin(), times_.end(), t1);
    if (match == times_.end())
        return std::nullopt;
    times_.erase(match);
    // Unsigned values from the network: compare before subtracting so nothing wraps.
    if (arrival < t1 || arrival - t1 < t2)
        return std::nullopt;
    // For example, arrival 5000, t1 1000 and t2 500 give 3500.
    return arrival - t1 - t2;
}

bool report_time_list::contains(uint64_t send_time) const
{
    return std::find(times_.begin(), times_.end(), send_time) != times_.end();
}
