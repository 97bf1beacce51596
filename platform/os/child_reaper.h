#pragma once
// Collects one started child process the moment it ends, so that it never lingers as a zombie
// while we run on, and without ever blocking the thread that started it.
//
// A thread of its own sleeps in poll on the child's process descriptor and a stop pipe. The
// destructor wakes it and joins it; a child that still runs then runs on (it is collected by
// the system once we end). The thread has no loop that could stall, so it does not register
// with the thread monitor.
//
// Threads: construct and destroy on any one thread; collected() on any thread.

#include <sys/types.h>

#include <atomic>
#include <thread>

namespace kr_os {

class child_reaper {
public:
    // pid: a child of this process that nobody else waits for.
    explicit child_reaper(pid_t pid);
    ~child_reaper();
    child_reaper(const child_reaper&) = delete;
    child_reaper& operator=(const child_reaper&) = delete;

    // True once the child has ended and was collected.
    bool collected() const { return collected_; }

private:
    void run();

    pid_t pid_;
    int process_fd_ = -1;
    int stop_read_ = -1;
    int stop_write_ = -1;
    std::atomic<bool> collected_{false};
    std::thread thread_;
};

}  // namespace kr_os
