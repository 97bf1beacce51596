/*
 * Implements small blocking TCP and UDP peers that a test drives step by step from its own thread.
 * Each constructor binds a loopback socket to port 0 and reads back the port the kernel chose,
 * which the test then connects or writes to. A TcpPeer must accept a client before it can receive,
 * send or close, and a UdpPeer must receive a datagram before it can reply. Waits go through poll
 * with a timeout, and failures after construction come back as false, a short string or an empty
 * optional instead of an exception.
 */
#include "loopback_peers.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

sockaddr_in loopbackAddress(const char* address, uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &result.sin_addr) != 1)
        throw std::runtime_error("bad test address");
    return result;
}

uint16_t boundPort(int socket)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(bound.sin_port);
}

// A hang-up or socket error also counts as readable, and the recv that follows tells them apart. A
// timeout, a failed poll and a descriptor of -1 all give false.
bool readable(int socket, milliseconds timeout)
{
    pollfd entry{socket, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
}

// Resetting the caller's variable to -1 makes a second call harmless, so close() followed by the
// destructor closes the descriptor once.
void closeDescriptor(int& socket)
{
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

}  // namespace

TcpPeer::TcpPeer(const char* address)
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = loopbackAddress(address, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener_, 4) != 0)
        throw std::runtime_error("cannot listen");
    port_ = boundPort(listener_);
}

TcpPeer::~TcpPeer()
{
    closeDescriptor(client_);
    closeDescriptor(listener_);
}

bool TcpPeer::accept(milliseconds timeout)
{
    if (!readable(listener_, timeout))
        return false;
    // The previous client is dropped only once a new one is waiting; a timeout leaves it
    // connected.
    closeDescriptor(client_);
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
}

std::string TcpPeer::receive(std::size_t n, milliseconds timeout)
{
    std::string received;
    // The deadline covers the whole call, so data trickling in cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (received.size() < n) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checking left first also keeps a negative value away from poll, which would take it as
        // no time limit.
        if (left.count() <= 0 || !readable(client_, left))
            break;
        // Reading no more than is still missing leaves later bytes in the socket for the next
        // call: with n = 10 and 4 received, it asks for 6.
        const ssize_t got = ::recv(client_, buffer, std::min(sizeof buffer, n - received.size()), 0);
        if (got <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

bool TcpPeer::waitForClose(milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(client_, left))
            return false;
        const ssize_t got = ::recv(client_, buffer, sizeof buffer, 0);
        // An error such as a connection reset counts as closed, just like end of stream.
        if (got <= 0)
            return true;
    }
}

bool TcpPeer::send(const std::string& bytes)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE
    // that would end the test process.
    return ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void TcpPeer::close()
{
    closeDescriptor(client_);
}

void TcpPeer::reset()
{
    // Lingering for zero seconds makes close send RST and drop unsent data.
    const linger abortive{1, 0};
    setsockopt(client_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    closeDescriptor(client_);
}

UdpPeer::UdpPeer()
{
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = loopbackAddress("127.0.0.1", 0);
    if (socket_ < 0 || bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw std::runtime_error("cannot bind");
    port_ = boundPort(socket_);
}

UdpPeer::~UdpPeer()
{
    closeDescriptor(socket_);
}

std::optional<std::string> UdpPeer::receive(milliseconds timeout)
{
    if (!readable(socket_, timeout))
        return std::nullopt;
    char buffer[65536];
    socklen_t length = sizeof last_sender_;
    const ssize_t got = ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&last_sender_), &length);
    // Zero is a valid result here: an empty datagram returns an empty string, not nullopt.
    if (got < 0)
        return std::nullopt;
    has_sender_ = true;
    return std::string(buffer, static_cast<std::size_t>(got));
}

// Answers the sender of the latest received datagram; before any has arrived it returns false
// without sending.
bool UdpPeer::reply(const std::string& datagram)
{
    return has_sender_ && ::sendto(socket_, datagram.data(), datagram.size(), 0,
                                   reinterpret_cast<const sockaddr*>(&last_sender_),
                                   sizeof last_sender_) == static_cast<ssize_t>(datagram.size());
}
