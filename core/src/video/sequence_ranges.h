#pragma once
// Runs of the server's u16 sequence numbers. Sequence numbers compare with wrap-around; to keep
// a plain total order, a stream places each number on an unbounded line ("position": the
// position nearest the newest number seen) and keeps ranges of positions. One thread.

#include <cstddef>
#include <cstdint>
#include <vector>

// d = (b - a) mod 65536: a is earlier than b when 1 <= d <= 32767, or d = 32768 and a > b.
struct sequence_difference {
    uint16_t distance = 0;
    uint8_t earlier = 0;  // 1 when a is earlier than b; distance is then (b - a) mod 65536

    static sequence_difference of(uint16_t a, uint16_t b);
};

// [first, end) on the position line.
struct sequence_range {
    int64_t first = 0;
    int64_t end = 0;
};

// Disjoint, non-touching ranges in ascending order; inserting merges. Storage is reserved up
// front and reused, so steady-state use does not allocate.
class sequence_range_set {
public:
    sequence_range_set() { ranges_.reserve(kReserved); }

    bool empty() const { return ranges_.empty(); }
    size_t size() const { return ranges_.size(); }
    const std::vector<sequence_range>& ranges() const { return ranges_; }

    void insert(int64_t first, int64_t end);
    // Removes one position, splitting the range that holds it.
    void erase(int64_t position);
    // Removes every position below limit.
    void erase_before(int64_t limit);
    // Moves every position below limit into target.
    void move_before(int64_t limit, sequence_range_set& target);
    bool contains(int64_t position) const;
    void clear() { ranges_.clear(); }

    // Calls visit(first, end) for every part of a range inside [first, end), ascending.
    template <typename Visit>
    void for_each_overlap(int64_t first, int64_t end, Visit&& visit) const
    {
        for (size_t i = first_ending_after(first); i < ranges_.size() && ranges_[i].first < end; ++i) {
            const int64_t from = ranges_[i].first > first ? ranges_[i].first : first;
            const int64_t to = ranges_[i].end < end ? ranges_[i].end : end;
            visit(from, to);
        }
    }

private:
    static constexpr size_t kReserved = 256;
    // Index of the first range whose end is above position.
    size_t first_ending_after(int64_t position) const;

    std::vector<sequence_range> ranges_;
};
