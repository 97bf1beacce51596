#pragma once
// Threads, locks and clocks: the smallest concurrency and timing vocabulary of the program.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The program's lock. Re-entrant: a holder may lock it again (a handler that posts into the
// pool it is draining relies on this).
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Scoped lock of a CriticalSection.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.lock(); }
    ~CriticalSectionLock() { section_.unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& section_;
};

// Base of every long-running thread object: one OS thread and a stop flag.
// The destructor is deliberately non-virtual and protected: owners destroy a thread object
// through its most derived type, and a derived class that may still be running must stop
// its thread in its own destructor, before its members are gone.
class Thread {
public:
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Any thread.
    bool is_stop_requested() const { return stop_.load(); }
    const std::atomic<bool>& stop_flag() const { return stop_; }

protected:
    Thread() = default;
    ~Thread() { join(); }

    // The body run on the new thread. It must test is_stop_requested() after every cycle and
    // return in bounded time once it is set.
    virtual void execute() = 0;

    // Owner's thread: starts the OS thread unless one exists (also when it already finished).
    // Returns false when the thread could not be created.
    bool launch();
    // Owner's thread, never the thread itself: sets the stop flag and waits for the thread.
    void join();
    bool has_handle() const { return handle_.joinable(); }

private:
    std::atomic<bool> stop_{true};
    std::thread handle_;
};

// Sleeps the calling thread.
void sleep_milliseconds(uint32_t milliseconds);

// The OS id of the calling thread (as the logger and the watchdog print it, in hexadecimal).
uint32_t current_thread_os_id();

// Microsecond stopwatch on the monotonic clock. Not shared between threads.
class Stopwatch {
public:
    Stopwatch();

    // Any thread: the current monotonic reading in microseconds.
    static uint64_t now_microseconds();

    // Seconds since the measurement began; the start is unchanged.
    double elapsed_seconds();
    // Seconds since the measurement began; a new measurement begins now.
    double restart();
    // Microseconds since the measurement began; a new measurement begins now.
    uint64_t lap_microseconds();

private:
    uint64_t now_;
    uint64_t start_;
};

// printf into a string. A format that cannot be applied, or yields no characters, gives
// ">> Format error, format string: " followed by the format itself.
void string_vformat(std::string& out, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
