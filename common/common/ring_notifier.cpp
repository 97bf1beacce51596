/*
 * Passes one flag under a mutex: notify sets it and wakes the waiter, wait takes and clears it.
 */
#include "common/ring_notifier.h"

#include <chrono>

ring_notifier::ring_notifier(int64_t timeout_milliseconds) : timeout_milliseconds_(timeout_milliseconds) {}

void ring_notifier::notify()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = true;
    }
    wakeup_.notify_all();
}

bool ring_notifier::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A signal that is already pending skips the blocking, and a time-out of zero or less turns
    // the call into a poll.
    if (!pending_ && timeout_milliseconds_ > 0) {
        // The predicate form keeps waiting through spurious wake-ups until the deadline.
        wakeup_.wait_for(lock, std::chrono::milliseconds(timeout_milliseconds_), [this] { return pending_; });
    }
    const bool signalled = pending_;
    pending_ = false;
    return signalled;
}

void ring_notifier::set_timeout_milliseconds(int64_t timeout_milliseconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timeout_milliseconds_ = timeout_milliseconds;
}
