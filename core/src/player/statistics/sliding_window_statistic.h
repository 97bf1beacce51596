#pragma once
// A 5-second sliding window of timed samples with their sum and, on request, their minimum,
// maximum and average. Owned and used by one thread (the step thread).

#include <cstdint>
#include <type_traits>
#include <vector>

template <typename T>
class SlidingWindowStatistic {
    static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, float>, "integer or float samples");

public:
    // Wider than the samples: five seconds of byte counts may overflow 32 bits on a fast link.
    using Sum = std::conditional_t<std::is_same_v<T, float>, double, uint64_t>;

    enum Flags : uint32_t {
        kSumOnly = 0,
        kMinimum = 1,
        kMaximum = 2,
        kAverage = 4,
        kAll = kMinimum | kMaximum | kAverage,
    };

    static constexpr uint64_t kWindowMs = 5000;
    static constexpr uint32_t kInitialCapacity = 500;

    explicit SlidingWindowStatistic(uint32_t flags = kSumOnly) : flags_(flags), samples_(kInitialCapacity) {}

    // Adds a sample taken at now_ms (the statistics clock) and drops samples older than the window.
    void add(uint64_t now_ms, T value)
    {
        // A ring that ran full restarts empty at twice the size: the burst that filled it was
        // above the planned rate, and the window refills within 5 s.
        if (count_ + 1 >= samples_.size()) {
            samples_.assign(samples_.size() * 2, Sample{});
            read_ = write_ = count_ = 0;
            sum_ = 0;
            minimum_ = maximum_ = average_ = T{};
        }
        samples_[write_] = Sample{now_ms, value};
        write_ = next(write_);
        ++count_;
        sum_ += value;
        if (flags_ & kMinimum)
            minimum_ = count_ == 1 || value < minimum_ ? value : minimum_;
        if (flags_ & kMaximum)
            maximum_ = count_ == 1 || value > maximum_ ? value : maximum_;
        update(now_ms, true);
    }

    // Drops samples older than the window without adding one.
    void expire(uint64_t now_ms) { update(now_ms, false); }

    Sum sum() const { return sum_; }
    T minimum() const { return minimum_; }
    T maximum() const { return maximum_; }
    T average() const { return average_; }
    uint32_t count() const { return count_; }
    uint32_t capacity() const { return static_cast<uint32_t>(samples_.size()); }
    // Seconds from the oldest to the newest sample; 0 with fewer than two distinct times.
    double span_seconds() const
    {
        if (count_ == 0)
            return 0.0;
        const uint64_t oldest = samples_[read_].time_ms;
        const uint64_t newest = samples_[previous(write_)].time_ms;
        return newest > oldest ? static_cast<double>(newest - oldest) / 1000.0 : 0.0;
    }

private:
    struct Sample {
        uint64_t time_ms = 0;
        T value = T{};
    };

    uint32_t next(uint32_t index) const { return index + 1 == samples_.size() ? 0 : index + 1; }
    uint32_t previous(uint32_t index) const { return index == 0 ? static_cast<uint32_t>(samples_.size()) - 1 : index - 1; }

    void update(uint64_t now_ms, bool added)
    {
        bool expired = false, minimum_expired = false, maximum_expired = false;
        while (count_ > 0 && now_ms > samples_[read_].time_ms + kWindowMs) {
            const T value = samples_[read_].value;
            sum_ -= value;
            minimum_expired = minimum_expired || value == minimum_;
            maximum_expired = maximum_expired || value == maximum_;
            read_ = next(read_);
            --count_;
            expired = true;
        }
        if (count_ == 0) {
            sum_ = 0;
            minimum_ = maximum_ = average_ = T{};
            return;
        }
        if (!added && !expired)
            return;
        if (flags_ & kAverage)
            average_ = static_cast<T>(sum_ / count_);
        if (((flags_ & kMinimum) && minimum_expired) || ((flags_ & kMaximum) && maximum_expired))
            rescan((flags_ & kMinimum) && minimum_expired, (flags_ & kMaximum) && maximum_expired);
    }

    void rescan(bool minimum, bool maximum)
    {
        uint32_t index = read_;
        T low = samples_[index].value, high = low;
        for (uint32_t i = 1; i < count_; ++i) {
            index = next(index);
            const T value = samples_[index].value;
            low = value < low ? value : low;
            high = value > high ? value : high;
        }
        if (minimum)
            minimum_ = low;
        if (maximum)
            maximum_ = high;
    }

    uint32_t flags_;
    std::vector<Sample> samples_;
    uint32_t read_ = 0;
    uint32_t write_ = 0;
    uint32_t count_ = 0;
    Sum sum_ = 0;
    T minimum_ = T{};
    T maximum_ = T{};
    T average_ = T{};
};
