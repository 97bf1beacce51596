#pragma once
// Waiting for something another thread does, with a bound: a test that waits this way fails
// with a message instead of hanging when the awaited thing never happens.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kr_test {

// Calls pump (when given) and then checks predicate until it holds or timeout passes; returns
// whether it held. The predicate is checked once more after the deadline, so a condition that
// became true during the last pump is not reported as a time-out.
inline bool poll_until(const std::function<bool()>& predicate, const std::function<void()>& pump = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(10),
                       std::chrono::microseconds interval = std::chrono::microseconds(500))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pump)
            pump();
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(interval);
    }
}

// Runs work on a thread of its own and waits at most timeout for it to return; returns whether
// it did. For calls that block by design (a join, a lock): one that never returns is left
// running (detached), so the test fails instead of hanging. Work that may be left running must
// own what it uses.
inline bool finishes_within(std::function<void()> work, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([work = std::move(work), done] {
        work();
        done->store(true);
    });
    if (!poll_until([&done] { return done->load(); }, {}, timeout)) {
        worker.detach();
        return false;
    }
    worker.join();
    return true;
}

}  // namespace kr_test
