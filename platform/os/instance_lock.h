#pragma once
// A lock that only one process at a time holds: the lock of a program that must run once per
// user, or once per folder it works on. It is released when the object goes or the process
// ends, however it ends. Programs we start do not inherit it. One thread at a time.

#include <string>

namespace kr_os {

class instance_lock {
public:
    // Tries once, without waiting, to take the lock "<name>.lock" in the user's runtime folder
    // (runtime_folder in os/user_folders.h). name must be a plain file name.
    explicit instance_lock(const std::string& name);
    // Tries once, without waiting, to take the lock of the folder itself: one holder per folder
    // whichever path names it and whichever user asks, and nothing is added to the folder.
    static instance_lock of_folder(const std::string& folder);
    ~instance_lock();
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;

    // False when another process holds the lock or the lock cannot be made.
    bool held() const { return fd_ >= 0; }
    // Another process holds the lock (rather than the lock file or folder failing to open).
    bool held_by_another() const { return held_by_another_; }

private:
    struct folder_tag {};
    instance_lock(folder_tag, const std::string& folder);
    // Takes the lock of the open descriptor, or closes it.
    void take(int fd);

    int fd_ = -1;
    bool held_by_another_ = false;
};

}  // namespace kr_os
