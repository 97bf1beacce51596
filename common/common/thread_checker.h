#pragma once
// Checks the threading contract of an object that one thread owns ("player thread only"): each
// checked operation asks isCurrent(), which holds on the owning thread. A violation writes one
// line to the standard error and, in builds that define KR_THREAD_CHECKS_FATAL (the sanitizer and
// debug builds, so every test run), aborts the process, so that a broken contract fails loudly
// instead of racing quietly.
//
// The owner is the constructing thread; an object built on one thread for another calls
// detach(), and the next check binds it to the thread that makes it.
//
// Threading: any thread may check; binding is atomic.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

class ThreadChecker {
public:
    ThreadChecker() : owner_(std::this_thread::get_id()) {}

    // True on the owning thread (binding a detached checker to the calling thread); otherwise
    // the violation is reported, naming `where`, and false is returned when it is not fatal.
    bool check(const char* where) const
    {
        if (isCurrent())
            return true;
        std::fprintf(stderr, "Thread check failed: %s called outside its owner's thread\n", where);
#ifdef KR_THREAD_CHECKS_FATAL
        std::abort();
#else
        return false;
#endif
    }

    // Whether the calling thread owns the object, without reporting anything.
    bool isCurrent() const
    {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id owner = owner_.load();
        if (owner == std::thread::id())
            owner_.compare_exchange_strong(owner, self);  // leaves the winner's id in owner
        return owner == std::thread::id() || owner == self;
    }

    // The next thread that checks becomes the owner.
    void detach() { owner_.store(std::thread::id()); }

private:
    mutable std::atomic<std::thread::id> owner_;
};

// Checks the caller's thread against the checker, naming the calling function.
#define KR_CHECK_THREAD(checker) (checker).check(__func__)
