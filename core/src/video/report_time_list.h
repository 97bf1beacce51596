#pragma once
// The send times of the client's most recent frame reports (types 2, 3, 5 and 6), oldest
// first, which the server echoes in later frames so that the round trip can be measured.
// Used by one thread (the "Video service" thread).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

class report_time_list {
public:
    static constexpr size_t kCapacity = 100;

    // Appends a send time; beyond kCapacity entries the oldest goes.
    void add(uint64_t send_time);

    // Round-trip sample for a frame that echoes t1 (held t2 µs by the server) and whose first
    // packet arrived at arrival: arrival - t1 - t2 µs when t1 is listed. The oldest matching
    // entry is removed. A sample that would be negative (clock skew, or a t2 the server got
    // wrong) is dropped: nothing is returned, the entry is still consumed.
    std::optional<uint64_t> take_latency(uint64_t arrival, uint64_t t1, uint64_t t2);

    size_t size() const { return times_.size(); }
    bool contains(uint64_t send_time) const;

private:
    std::deque<uint64_t> times_;
};
