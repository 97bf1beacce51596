#include "os/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "os/user_folders.h"

namespace kr_os {

namespace {

constexpr mode_t kPrivateFileMode = 0600;

}  // namespace

instance_lock::instance_lock(const std::string& name)
{
    std::string folder;
    if (name.empty() || name.find('/') != std::string::npos || !runtime_folder(folder))
        return;
    // Close-on-exec: a program we start must not keep the lock after we end.
    const int fd = ::open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          kPrivateFileMode);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

instance_lock::~instance_lock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace kr_os
