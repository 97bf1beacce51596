#pragma once
// The two clocks of the video receiving chain: the client's microsecond clock, which frames
// echo back (t0) and which reports carry, and the monotonic nanosecond clock of the time-outs.
// Tests substitute their own. Any thread.

#include <cstdint>

class AbstractVideoClock {
public:
    virtual ~AbstractVideoClock() = default;
    virtual uint64_t now_microseconds() const = 0;
    virtual uint64_t monotonic_nanoseconds() const = 0;
};

class SystemVideoClock final : public AbstractVideoClock {
public:
    uint64_t now_microseconds() const override;
    uint64_t monotonic_nanoseconds() const override;
};
