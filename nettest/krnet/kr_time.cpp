/*
 * Converts, adds, subtracts and compares seconds-and-microseconds pairs, reads the system clocks
 * and sleeps. kr_time_diff_sec scales the result of kr_time_diff_usec, and kr_time_sleep reduces
 * its argument to microseconds for kr_usleep. No state is kept between calls.
 */
#include "krnet/kr_time.h"

#include <time.h>

#include <cerrno>

#include "common/byte_cursor.h"

namespace {

int64_t clock_ns(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    // The cast comes before the multiplication, so the product is 64-bit even where time_t is
    // narrower.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

kr_time kr_time_get()
{
    const int64_t now_us = clock_ns(CLOCK_REALTIME) / 1000;
    return kr_time{static_cast<uint32_t>(now_us / KR_USEC_PER_SEC), static_cast<int32_t>(now_us % KR_USEC_PER_SEC)};
}

void kr_time_write_net(kr_time time, uint8_t out[8])
{
    ByteWriter writer(out, 8);
    writer.u32be(time.sec);
    writer.u32be(static_cast<uint32_t>(time.usec));
}

kr_time kr_time_read_net(const uint8_t in[8])
{
    ByteReader reader(in, 8);
    const uint32_t sec = reader.u32be();
    return kr_time{sec, static_cast<int32_t>(reader.u32be())};
}

kr_time kr_time_add(kr_time a, kr_time b)
{
    kr_time sum{a.sec + b.sec, a.usec + b.usec};
    // {1, 700000} plus {2, 600000} sums to {3, 1300000} and is carried to {4, 300000}. A negative
    // microsecond sum stays as it is.
    if (sum.usec >= KR_USEC_PER_SEC) {
        sum.sec += static_cast<uint32_t>(sum.usec / KR_USEC_PER_SEC);
        sum.usec %= KR_USEC_PER_SEC;
    }
    return sum;
}

kr_time kr_time_sub(kr_time a, kr_time b) { return kr_time{a.sec - b.sec, a.usec - b.usec}; }

int kr_time_cmp(kr_time a, kr_time b)
{
    // Seconds decide first, so both values must be normalised: {2, -300000} is 1.7 s but would
    // rank as later than {1, 900000}.
    if (a.sec != b.sec)
        return a.sec > b.sec ? -1 : 1;
    if (a.usec != b.usec)
        return a.usec > b.usec ? -1 : 1;
    return 0;
}

int64_t kr_time_diff_usec(kr_time a, kr_time b)
{
    // The seconds differ in signed 32-bit arithmetic, as the values are stamps of nearby times.
    const int32_t seconds = static_cast<int32_t>(a.sec - b.sec);
    // The microseconds may pull the result down: {5, 100000} minus {3, 400000} is 2000000 + 100000
    // - 400000 = 1700000.
    return static_cast<int64_t>(seconds) * KR_USEC_PER_SEC + a.usec - b.usec;
}

double kr_time_diff_sec(kr_time a, kr_time b) { return static_cast<double>(kr_time_diff_usec(a, b)) / 1e6; }

kr_time kr_time_from_double(double seconds)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // zero.
    if (!(seconds > 0))
        return kr_time{0, 0};
    const auto whole = static_cast<uint32_t>(seconds);
    // The fraction is truncated to whole microseconds: 2.25 gives {2, 250000}.
    return kr_time{whole, static_cast<int32_t>((seconds - whole) * KR_USEC_PER_SEC)};
}

kr_time kr_time_from_msec(uint32_t milliseconds)
{
    return kr_time{milliseconds / 1000, static_cast<int32_t>(milliseconds % 1000) * 1000};
}

kr_time kr_time_from_usec(int64_t microseconds)
{
    if (microseconds <= 0)
        return kr_time{0, 0};
    return kr_time{static_cast<uint32_t>(microseconds / KR_USEC_PER_SEC),
                   static_cast<int32_t>(microseconds % KR_USEC_PER_SEC)};
}

int64_t kr_time_to_usec(kr_time time) { return static_cast<int64_t>(time.sec) * KR_USEC_PER_SEC + time.usec; }

void kr_time_sleep(kr_time time) { kr_usleep(kr_time_to_usec(time)); }

void kr_usleep(int64_t microseconds)
{
    if (microseconds <= 0)
        return;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const int64_t end_ns = static_cast<int64_t>(until.tv_sec) * 1000000000 + until.tv_nsec + microseconds * 1000;
    until.tv_sec = static_cast<time_t>(end_ns / 1000000000);
    until.tv_nsec = static_cast<long>(end_ns % 1000000000);
    // An absolute deadline, so that a signal does not stretch the sleep when it restarts.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int64_t kr_monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }
