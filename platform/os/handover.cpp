#include "os/handover.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "os/user_folders.h"

namespace kr_os {

namespace {

// What a second start writes; anything else read from the socket is ignored.
constexpr char kRequest = 'A';
constexpr mode_t kPrivateSocketMode = 0600;
constexpr int kPendingStarts = 4;

bool socket_address(const std::string& name, sockaddr_un& address, std::string& path)
{
    std::string folder;
    if (name.empty() || name.find('/') != std::string::npos || !runtime_folder(folder))
        return false;
    path = folder + "/" + name + ".sock";
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

handover_listener::handover_listener(const std::string& name)
{
    sockaddr_un address;
    if (!socket_address(name, address, path_))
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ::unlink(path_.c_str());
    // The folder is the user's own already; the socket is made private as well, so a folder
    // shared by mistake still lets no other user hand a start over.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path_.c_str(), kPrivateSocketMode) != 0 || ::listen(fd, kPendingStarts) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

handover_listener::~handover_listener()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

bool handover_listener::poll_request()
{
    if (fd_ < 0)
        return false;
    bool requested = false;
    // Bounded by the listen backlog: every pending start is taken in this poll.
    for (;;) {
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0)
            return requested;
        char byte = 0;
        // A start whose byte has not arrived yet still counts: only our own program (of this
        // user) connects to this socket.
        const ssize_t got = ::recv(connection, &byte, 1, MSG_DONTWAIT);
        requested = requested || got <= 0 || byte == kRequest;
        ::close(connection);
    }
}

bool request_handover(const std::string& name)
{
    sockaddr_un address;
    std::string path;
    if (!socket_address(name, address, path))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                      ::send(fd, &kRequest, 1, MSG_NOSIGNAL) == 1;
    ::close(fd);
    return sent;
}

}  // namespace kr_os
