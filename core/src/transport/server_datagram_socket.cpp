/*
 * Exchanges UDP datagrams with one remembered IPv4 endpoint. Opening stores the endpoint, sending
 * addresses it, and receiving compares the sender with it but still returns a stranger's datagram,
 * flagged for the caller to decide on. The descriptor is -1 while no socket is open, and failures
 * come back as errno values.
 */
#include "transport/server_datagram_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

std::optional<sockaddr_in> ServerDatagramSocket::ipv4_endpoint(const std::string& host, uint16_t port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &endpoint.sin_addr) != 1)
        return std::nullopt;
    return endpoint;
}

int ServerDatagramSocket::open(const sockaddr_in& server, int receive_buffer_bytes)
{
    close();
    server_ = server;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0)
        return errno;
    // A refused buffer size does not fail the open; the result is kept for the caller to read.
    receive_buffer_result_ =
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
    return 0;
}

int ServerDatagramSocket::close()
{
    if (fd_ < 0)
        return 0;
    const int result = ::close(fd_);
    // Cleared even when close fails, so that the same descriptor number is not closed again later.
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

int ServerDatagramSocket::send(const uint8_t* bytes, size_t count)
{
    if (fd_ < 0)
        return EBADF;
    const ssize_t sent =
        ::sendto(fd_, bytes, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
    return sent < 0 ? errno : 0;
}

ServerDatagramSocket::Arrival ServerDatagramSocket::receive(uint8_t* buffer, size_t capacity, int timeout_ms)
{
    Arrival arrival;
    // poll ignores a negative descriptor, so without a socket a bounded wait runs its full time
    // and reports TimedOut.
    pollfd readable{fd_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, timeout_ms);
    if (ready <= 0) {
        if (ready < 0 && errno != EINTR) {
            arrival.kind = Arrival::Kind::Failed;
            arrival.error = errno;
            arrival.wait_failed = true;
        }
        return arrival;
    }
    sockaddr_in& source = arrival.source;
    socklen_t source_length = sizeof source;
    // MSG_TRUNC makes the call return the full length: 2000 bytes into a 1500-byte buffer give
    // length 2000 and oversize, with 1500 bytes stored. MSG_DONTWAIT keeps the call from blocking
    // past the timeout if the datagram poll announced is gone.
    const ssize_t received = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&source), &source_length);
    if (received < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            arrival.kind = Arrival::Kind::Failed;
            arrival.error = errno;
        }
        return arrival;
    }
    arrival.kind = Arrival::Kind::Datagram;
    arrival.length = static_cast<size_t>(received);
    arrival.oversize = arrival.length > capacity;
    // The server's endpoint: the address and the port the stream's requests and reports go to.
    arrival.from_server_address = source_length >= sizeof source && source.sin_family == AF_INET &&
                                  source.sin_addr.s_addr == server_.sin_addr.s_addr;
    arrival.from_server = arrival.from_server_address && source.sin_port == server_.sin_port;
    return arrival;
}

uint16_t ServerDatagramSocket::local_port() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // A socket that has not sent yet is unbound, so the port also reads as 0 until the first send
    // binds it.
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}
