#pragma once
// The hand-over of a second start to the running instance: the running one listens on a local
// socket in the user's runtime folder, a second start connects and asks it to come to the front.
// Only processes of the same user reach the socket (the runtime folder is private).

#include <string>

namespace kr_os {

// The listening side, owned by the running instance. One thread (the UI thread polls it).
class handover_listener {
public:
    // Listens on "<name>.sock" in the runtime folder (runtime_folder in os/user_folders.h),
    // replacing a socket file left by an instance that ended without removing it. The caller
    // must hold the instance lock of the same name, so no live listener is replaced.
    explicit handover_listener(const std::string& name);
    ~handover_listener();
    handover_listener(const handover_listener&) = delete;
    handover_listener& operator=(const handover_listener&) = delete;

    bool listening() const { return fd_ >= 0; }
    // Without waiting: true when at least one start asked for the hand-over since the last poll.
    bool poll_request();

private:
    int fd_ = -1;
    std::string path_;
};

// The second start: true when a listener of that name took the request (it is then brought to
// the front by the running instance). Never waits longer than a connect on a local socket.
bool request_handover(const std::string& name);

}  // namespace kr_os
