#pragma once
// A per-user lock that only one process at a time holds: the lock of a program that must run
// once per user. It is released when the object goes or the process ends, however it ends.
// Programs we start do not inherit it. One thread at a time.

#include <string>

namespace kr_os {

class instance_lock {
public:
    // Tries once, without waiting, to take the lock "<name>.lock" in the user's runtime folder
    // (runtime_folder in os/user_folders.h). name must be a plain file name.
    explicit instance_lock(const std::string& name);
    ~instance_lock();
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;

    // False when another process holds the lock or the lock file cannot be opened.
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace kr_os
