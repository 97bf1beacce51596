#include "video_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "logger/logger.h"
#include "transport/transport_exception.h"

void video_socket::open(const std::string& host, uint16_t port, uint32_t receive_buffer_bytes)
{
    close();
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &server.sin_addr) != 1)
        throw TransportException("Failed to open socket: the video server address is not an IPv4 address");
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        throw TransportException("Failed to open socket");
    const int size = static_cast<int>(std::min<uint32_t>(receive_buffer_bytes, INT32_MAX));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    fd_ = fd;
    server_ = server;
    last_error_ = 0;
}

void video_socket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

video_socket::receive_result video_socket::receive(uint8_t* buffer, size_t capacity, int timeout_ms, size_t* length)
{
    *length = 0;
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeout_ms);
    if (ready < 0) {
        if (errno == EINTR)
            return receive_result::nothing;
        last_error_ = errno;
        return receive_result::failed;
    }
    if (ready == 0)
        return receive_result::nothing;

    sockaddr_in source{};
    socklen_t source_length = sizeof source;
    const ssize_t received = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&source), &source_length);
    if (received < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return receive_result::nothing;
        // A port-unreachable answer to an earlier report surfaces here; like any read failure
        // it makes the service reopen the socket.
        last_error_ = errno;
        return receive_result::failed;
    }
    // Only the server's endpoint may feed the stream: the address and the port the reports go to.
    if (source_length < sizeof source || source.sin_family != AF_INET ||
        source.sin_addr.s_addr != server_.sin_addr.s_addr || source.sin_port != server_.sin_port)
        return receive_result::nothing;
    if (static_cast<size_t>(received) > capacity) {
        KR_LOG(KR_LOG_WARNING, "VS: dropped an oversize datagram of %zd bytes", received);
        return receive_result::nothing;
    }
    *length = static_cast<size_t>(received);
    return receive_result::datagram;
}

void video_socket::send_datagram(const uint8_t* data, size_t size)
{
    if (fd_ < 0)
        return;
    ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
}

uint16_t video_socket::local_port() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}
