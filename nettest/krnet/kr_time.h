#pragma once
// kr_time: the seconds-and-microseconds time value that the network tests put on the wire and
// measure with. Wall-clock (Unix time), because peers compare it with their own stamps;
// deadlines inside the library use the monotonic clock instead. Plain values, any thread.

#include <cstdint>

struct kr_time {
    uint32_t sec;   // since the Unix epoch, or a duration
    int32_t usec;   // 0 .. 999999 once normalised; a difference may hold a negative value
};

constexpr int32_t KR_USEC_PER_SEC = 1000000;

// The current wall-clock time with microsecond resolution.
kr_time kr_time_get();
// Both fields to or from network byte order (one 8-byte wire field).
void kr_time_write_net(kr_time time, uint8_t out[8]);
kr_time kr_time_read_net(const uint8_t in[8]);
// Field sums, with whole seconds carried out of the microseconds.
kr_time kr_time_add(kr_time a, kr_time b);
// Field-wise a - b, not normalised: the microseconds may be negative.
kr_time kr_time_sub(kr_time a, kr_time b);
// -1 when a is later than b, 1 when a is earlier, 0 when equal.
int kr_time_cmp(kr_time a, kr_time b);
// a - b in microseconds. 64-bit, so that wall-clock stamps far apart cannot wrap.
int64_t kr_time_diff_usec(kr_time a, kr_time b);
double kr_time_diff_sec(kr_time a, kr_time b);
kr_time kr_time_from_double(double seconds);
kr_time kr_time_from_msec(uint32_t milliseconds);
kr_time kr_time_from_usec(int64_t microseconds);
int64_t kr_time_to_usec(kr_time time);
// Sleeps for the time (nothing for zero or a negative time); restarted after signals.
void kr_time_sleep(kr_time time);
void kr_usleep(int64_t microseconds);

// Monotonic nanoseconds, for deadlines and pacing.
int64_t kr_monotonic_ns();
