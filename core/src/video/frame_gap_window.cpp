/*
 * Keeps gaps in a ring in order of insertion with a cached maximum: insert appends, drops expired
 * entries from the front, and rescans only when an entry equal to the maximum left.
 */
#include "frame_gap_window.h"

#include <algorithm>

void frame_gap_window::clear()
{
    head_ = 0;
    count_ = 0;
    maximum_ = 0;
}

void frame_gap_window::grow()
{
    std::vector<entry> larger(entries_.size() * 2);
    for (size_t i = 0; i < count_; ++i)
        larger[i] = at(i);
    entries_.swap(larger);
    head_ = 0;
}

void frame_gap_window::recompute_maximum()
{
    maximum_ = 0;
    for (size_t i = 0; i < count_; ++i)
        maximum_ = std::max(maximum_, at(i).gap_ns);
}

void frame_gap_window::insert(uint64_t now_ns, uint64_t gap_ns)
{
    if (count_ == entries_.size())
        grow();
    entries_[(head_ + count_) % entries_.size()] = {now_ns, gap_ns};
    ++count_;
    maximum_ = std::max(maximum_, gap_ns);
    bool dropped_maximum = false;
    // The entry just added carries now_ns itself, so it stays; the first comparison keeps an
    // earlier now_ns from wrapping the subtraction.
    while (count_ > 0 && now_ns > at(0).time_ns && now_ns - at(0).time_ns > kSpanNs) {
        dropped_maximum |= at(0).gap_ns == maximum_;
        head_ = (head_ + 1) % entries_.size();
        --count_;
    }
    if (dropped_maximum)
        recompute_maximum();
}
