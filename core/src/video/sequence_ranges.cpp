/*
 * Orders wrapping 16-bit sequence numbers and maintains sorted, disjoint half-open ranges of
 * positions. The lookups are binary searches that rely on this order, so each change has to keep
 * the ranges apart and non-empty.
 */
#include "sequence_ranges.h"

#include <algorithm>

sequence_difference sequence_difference::of(uint16_t a, uint16_t b)
{
    const uint16_t forward = static_cast<uint16_t>(b - a);
    // With a = 65535 and b = 2, forward is 3 and a is earlier. At exactly half the circle both
    // directions measure 32768, so the larger number counts as the earlier one.
    const bool earlier = (forward >= 1 && forward <= 32767) || (forward == 32768 && a > b);
    if (earlier)
        return {forward, 1};
    return {static_cast<uint16_t>(a - b), 0};
}

size_t sequence_range_set::first_ending_after(int64_t position) const
{
    const auto it = std::upper_bound(ranges_.begin(), ranges_.end(), position,
                                     [](int64_t p, const sequence_range& range) { return p < range.end; });
    return static_cast<size_t>(it - ranges_.begin());
}

void sequence_range_set::insert(int64_t first, int64_t end)
{
    if (first >= end)
        return;
    // Ranges that overlap or touch [first, end) run from the first ending at or after first
    // to the last starting at or before end.
    auto begin = std::lower_bound(ranges_.begin(), ranges_.end(), first,
                                  [](const sequence_range& range, int64_t p) { return range.end < p; });
    auto stop = begin;
    while (stop != ranges_.end() && stop->first <= end) {
        first = std::min(first, stop->first);
        end = std::max(end, stop->end);
        ++stop;
    }
    if (begin == stop) {
        ranges_.insert(begin, sequence_range{first, end});
        return;
    }
    *begin = {first, end};
    // The first touched range now holds the union and the rest go: inserting [3, 5) between [1, 3)
    // and [5, 8) leaves [1, 8).
    ranges_.erase(begin + 1, stop);
}

void sequence_range_set::erase(int64_t position)
{
    const size_t i = first_ending_after(position);
    if (i == ranges_.size() || ranges_[i].first > position)
        return;
    sequence_range& range = ranges_[i];
    if (range.first == position) {
        // A range of one position becomes empty here and must be removed.
        if (++range.first == range.end)
            ranges_.erase(ranges_.begin() + i);
    } else if (range.end == position + 1) {
        --range.end;
    } else {
        // The upper part is copied before the end is cut, and the insert comes last because it can
        // invalidate the reference.
        const sequence_range upper{position + 1, range.end};
        range.end = position;
        ranges_.insert(ranges_.begin() + i + 1, upper);
    }
}

void sequence_range_set::erase_before(int64_t limit)
{
    const size_t i = first_ending_after(limit);
    ranges_.erase(ranges_.begin(), ranges_.begin() + i);
    if (!ranges_.empty() && ranges_.front().first < limit)
        ranges_.front().first = limit;
}

void sequence_range_set::move_before(int64_t limit, sequence_range_set& target)
{
    for (const sequence_range& range : ranges_) {
        if (range.first >= limit)
            break;
        // With limit 8, [5, 10) gives [5, 8) to the target and keeps [8, 10). The target must be
        // another set, since inserting here would disturb the loop.
        target.insert(range.first, std::min(range.end, limit));
    }
    erase_before(limit);
}

bool sequence_range_set::contains(int64_t position) const
{
    const size_t i = first_ending_after(position);
    return i < ranges_.size() && ranges_[i].first <= position;
}
