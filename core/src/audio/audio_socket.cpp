#include "audio/audio_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "logger/logger.h"

bool AudioSocket::Arrival::from(const sockaddr_in& address) const
{
    return source.sin_addr.s_addr == address.sin_addr.s_addr && source.sin_port == address.sin_port;
}

bool AudioSocket::open(const std::string& host, uint16_t port, bool quiet)
{
    if (!quiet)
        KR_LOG(KR_LOG_DEBUG, "AS: socket open");
    close(true);
    server_ = sockaddr_in{};
    server_.sin_family = AF_INET;
    server_.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &server_.sin_addr) != 1) {
        KR_LOG(KR_LOG_ERROR, "AS: failed to open socket: the server address is not a dotted IPv4 address");
        return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0) {
        KR_LOG(KR_LOG_ERROR, "AS: failed to open socket");
        report_error("socketOpen()");
        return false;
    }
    const int size = kReceiveBufferBytes;
    const int result = ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (!quiet)
        KR_LOG(KR_LOG_DEBUG, "AS: sockopt SO_RCVBUF argument %d B, value %d B, result %d", size, size, result);
    return true;
}

void AudioSocket::close(bool quiet)
{
    if (!quiet)
        KR_LOG(KR_LOG_DEBUG, "AS: socket close");
    if (fd_ < 0)
        return;
    if (::close(fd_) != 0)
        report_error("closesocket()");
    fd_ = -1;
}

bool AudioSocket::send(const uint8_t* bytes, size_t count)
{
    const ssize_t sent = fd_ < 0 ? -1
                                 : ::sendto(fd_, bytes, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&server_),
                                            sizeof server_);
    if (sent < 0) {
        if (fd_ < 0)
            errno = EBADF;
        report_error("sendto()");
        return false;
    }
    return true;
}

AudioSocket::Arrival AudioSocket::receive(uint8_t* buffer, size_t capacity, int timeout_ms)
{
    Arrival arrival;
    pollfd readable{fd_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, timeout_ms);
    if (ready < 0) {
        report_error("select()");
        arrival.kind = Arrival::Kind::Failed;
        return arrival;
    }
    if (ready == 0)
        return arrival;
    socklen_t source_size = sizeof arrival.source;
    const ssize_t received = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&arrival.source), &source_size);
    if (received < 0) {
        report_error("recv()");
        arrival.kind = Arrival::Kind::Failed;
        return arrival;
    }
    if (received == 0) {
        KR_LOG(KR_LOG_ERROR, "AS: An error occured in recv(). The recv() result is 0. Connection has been closed by "
                             "remote host.");
        return arrival;
    }
    arrival.kind = Arrival::Kind::Datagram;
    arrival.length = static_cast<size_t>(received);
    arrival.oversize = arrival.length > capacity;
    return arrival;
}

void AudioSocket::report_error(const char* context)
{
    const int code = errno;
    if (code == last_reported_error_)
        return;
    if (code != 0)
        KR_LOG(KR_LOG_ERROR, "AS: an error occurred in %s, error code: %d", context, code);
    else
        KR_LOG(KR_LOG_INFO, "AS: in ERROR_SUCCESS condition.");
    last_reported_error_ = code;
}
