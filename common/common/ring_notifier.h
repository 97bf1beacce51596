#pragma once
// An auto-reset event with a wait time-out: one waiting thread, any number of notifiers.
// At most one signal is pending; a second notify before the wait changes nothing.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class ring_notifier {
public:
    explicit ring_notifier(int64_t timeout_milliseconds);
    ring_notifier(const ring_notifier&) = delete;
    ring_notifier& operator=(const ring_notifier&) = delete;

    // Any thread.
    void notify();
    // The waiting thread: true when a signal was pending or arrived within the time-out
    // (the signal is consumed), false when the time-out passed without one.
    bool wait();
    // Any thread: the time-out of the following waits.
    void set_timeout_milliseconds(int64_t timeout_milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable wakeup_;
    bool pending_ = false;
    int64_t timeout_milliseconds_;
};
