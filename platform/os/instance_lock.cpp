/*
 * Both constructors open a descriptor, on a lock file or on the folder itself, and pass it to
 * take, which keeps it in fd_ only once flock has succeeded.
 */
#include "os/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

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
    take(::open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                kPrivateFileMode));
}

instance_lock::instance_lock(folder_tag, const std::string& folder)
{
    if (!folder.empty())
        take(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

instance_lock instance_lock::of_folder(const std::string& folder)
{
    return instance_lock(folder_tag{}, folder);
}

void instance_lock::take(int fd)
{
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close, which may overwrite it; EWOULDBLOCK means someone else has
        // the lock.
        held_by_another_ = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

instance_lock::~instance_lock()
{
    // The lock file stays: unlinking it could let two processes lock different files of one name.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace kr_os
