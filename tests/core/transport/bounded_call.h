#pragma once
// For calls that a fault would keep from ever returning (a wait left without its bound): the
// call runs under a bound, so the test fails with a message instead of hanging the suite.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace kr_test {

// Runs call on a thread of its own and returns once it returned, passing on its exception.
// When it is still running after timeout, the thread may go on using the test's objects, so
// nothing else can run safely: the failure is reported and the process ends at once.
inline void returns_within(std::chrono::milliseconds timeout, std::function<void()> call, const char* what)
{
    auto outcome = std::make_shared<std::promise<void>>();
    std::future<void> finished = outcome->get_future();
    std::thread runner([call = std::move(call), outcome] {
        try {
            call();
            outcome->set_value();
        } catch (...) {
            outcome->set_exception(std::current_exception());
        }
    });
    if (finished.wait_for(timeout) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not return within %lld ms; the test cannot go on\n", what,
                     static_cast<long long>(timeout.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
    finished.get();
}

}  // namespace kr_test
