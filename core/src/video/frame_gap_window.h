#pragma once
// The largest inter-packet gap of each frame that left its slot, kept for five seconds: twice
// its maximum is how long a frame may go without packets before it times out.
// "Video service" thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

class frame_gap_window {
public:
    static constexpr uint64_t kSpanNs = 5000000000ull;
    static constexpr size_t kInitialCapacity = 500;

    frame_gap_window() : entries_(kInitialCapacity) {}

    // Adds a gap seen at time now (monotonic ns) and drops entries more than 5 s older.
    void insert(uint64_t now_ns, uint64_t gap_ns);
    uint64_t maximum() const { return maximum_; }
    size_t size() const { return count_; }
    void clear();

private:
    struct entry {
        uint64_t time_ns;
        uint64_t gap_ns;
    };

    const entry& at(size_t i) const { return entries_[(head_ + i) % entries_.size()]; }
    void grow();
    void recompute_maximum();

    std::vector<entry> entries_;  // a ring: count_ entries from head_
    size_t head_ = 0;
    size_t count_ = 0;
    uint64_t maximum_ = 0;
};
