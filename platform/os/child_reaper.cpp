#include "os/child_reaper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace kr_os {

child_reaper::child_reaper(pid_t pid) : pid_(pid)
{
    // Called through syscall: the C library header of Debian 12 lacks the C++ linkage.
    process_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    int stop[2];
    if (process_fd_ < 0 || ::pipe2(stop, O_CLOEXEC) != 0)
        return;
    stop_read_ = stop[0];
    stop_write_ = stop[1];
    thread_ = std::thread([this] { run(); });
}

child_reaper::~child_reaper()
{
    if (thread_.joinable()) {
        const char byte = 0;
        while (::write(stop_write_, &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    } else if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // No process descriptor: at least a child that has already ended is collected.
        collected_ = true;
    }
    for (const int fd : {stop_read_, stop_write_, process_fd_})
        if (fd >= 0)
            ::close(fd);
}

void child_reaper::run()
{
    pollfd waits[2] = {{process_fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    for (;;) {
        const int result = ::poll(waits, 2, -1);
        if (result < 0 && errno == EINTR)
            continue;
        if (result > 0 && (waits[0].revents & POLLIN) != 0) {
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            collected_ = true;
        }
        return;
    }
}

}  // namespace kr_os
