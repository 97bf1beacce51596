#pragma once
// The order of the server's video sequence numbers: which numbers were skipped but may still
// arrive (gaps, within the reorder depth), which are lost for good, and how far packets arrive
// out of order. Fed with every type 1 packet; the frame slots read and prune the lost set.
// "Video service" thread only.

#include <cstdint>

#include "sequence_ranges.h"

class stream_state {
public:
    static constexpr uint16_t kMaxReorderDepth = 3;
    // Ranges further than this behind the newest number are forgotten: beyond it the u16
    // numbers come round again, and a stale lost range would mark new packets as lost.
    static constexpr int64_t kHorizon = 32768;

    stream_state() { reset(); }

    // A type 1 packet with this sequence number arrived; answers whether it was reordered
    // (earlier than the newest number).
    bool update(uint16_t sequence);
    void reset();

    // The position of a sequence number: the one nearest the newest number.
    int64_t position_of(uint16_t sequence) const;

    // Calls visit(first_index, end_index) for every run of lost numbers among the count
    // numbers from first on, as offsets from first, ascending.
    template <typename Visit>
    void for_each_lost_in(uint16_t first, uint32_t count, Visit&& visit) const
    {
        const int64_t base = position_of(first);
        lost_.for_each_overlap(base, base + count, [&](int64_t from, int64_t to) {
            visit(static_cast<uint32_t>(from - base), static_cast<uint32_t>(to - base));
        });
    }
    // Forgets the lost numbers before first + count.
    void forget_lost_before(uint16_t first, uint32_t count) { lost_.erase_before(position_of(first) + count); }

    const sequence_range_set& gaps() const { return gaps_; }
    const sequence_range_set& lost() const { return lost_; }
    uint16_t newest() const { return newest_; }
    sequence_difference reorder_depth() const { return depth_; }
    sequence_difference max_reorder() const { return max_reorder_; }

private:
    sequence_range_set gaps_;
    sequence_range_set lost_;
    sequence_difference depth_;
    sequence_difference max_reorder_;
    uint16_t newest_ = 65535;
    int64_t newest_position_ = 65535;
    bool started_ = false;  // a packet came since the reset
};
