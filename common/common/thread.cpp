/*
 * Runs execute() on a std::thread next to a stop flag, and supplies the sleep, thread id,
 * stopwatch and formatting helpers. launch clears the flag and starts the thread; join sets it and
 * waits, after which launch can start a new one.
 */
#include "common/thread.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

bool Thread::launch()
{
    if (handle_.joinable())
        return true;
    // Cleared before the thread exists: execute() could otherwise see the initial true and return
    // at once.
    stop_.store(false);
    try {
        handle_ = std::thread([this] { execute(); });
    } catch (const std::system_error&) {
        // Stays idle with its stop flag cleared; a later start tries again.
        return false;
    }
    return true;
}

void Thread::join()
{
    if (!handle_.joinable())
        return;
    stop_.store(true);
    handle_.join();
}

void sleep_milliseconds(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t current_thread_os_id()
{
    // Read once per thread, so later calls on it cost no system call.
    static thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

uint64_t Stopwatch::now_microseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

Stopwatch::Stopwatch() : now_(now_microseconds()), start_(now_) {}

double Stopwatch::elapsed_seconds()
{
    // The factor is the single-precision value of 1e-6, widened: step times are compared
    // against values computed the same way elsewhere in the player.
    constexpr double kSecondsPerMicrosecond = static_cast<double>(1e-6f);
    now_ = now_microseconds();
    return static_cast<double>(now_ - start_) * kSecondsPerMicrosecond;
}

double Stopwatch::restart()
{
    const double seconds = elapsed_seconds();
    // Continues from the reading just taken, so no time is lost between two measurements.
    start_ = now_;
    return seconds;
}

uint64_t Stopwatch::lap_microseconds()
{
    now_ = now_microseconds();
    const uint64_t lap = now_ - start_;
    start_ = now_;
    return lap;
}

void string_vformat(std::string& out, const char* format, va_list args)
{
    va_list measure;
    // A pass through vsnprintf uses up its va_list, so measuring and writing each get a copy.
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) {
        out = ">> Format error, format string: ";
        out += format;
        return;
    }
    out.resize(static_cast<size_t>(n));
    va_list write;
    va_copy(write, args);
    std::vsnprintf(out.data(), static_cast<size_t>(n) + 1, format, write);
    va_end(write);
}
