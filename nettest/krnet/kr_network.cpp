/*
 * Wraps IPv4 UDP and TCP sockets behind one interface with time-outs and an abort flag. A client
 * goes through create() and connect(); a server goes through create(), bind(), listen() and
 * accept(), which yields a further Network for the peer. Waits for a peer are cut into poll()
 * rounds so that an abort is noticed and reported as -2, while -1 stands for failure. On UDP a
 * four-byte word, sent by connect() and checked by accept(), takes the place of a handshake, and
 * accepted networks share the listener's socket through SocketHandle.
 */
#include "krnet/kr_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/byte_cursor.h"
#include "krnet/krnet_log.h"

namespace krnet {

namespace {

// How long one wait round lasts: the abort flag is looked at between rounds.
constexpr int kReceiveRoundMs = 10;
// connect_tcp() looks at the abort flag between its rounds, so an abort can take up to this long
// to be noticed.
constexpr int kConnectRoundMs = 1000;
// A UDP send refused for lack of buffer space is given up after this pause.
constexpr int64_t kNoBufferPauseUs = 300000;
// A TCP peer that takes none of our bytes for this long has stalled.
constexpr int64_t kSendStallNs = 10LL * 1000000000;

// Fractions of a millisecond are cut off and negative times become 0: 1500 microseconds give 1.
int64_t timeout_ms(kr_time timeout) { return std::max<int64_t>(0, kr_time_to_usec(timeout) / 1000); }

// Polls one socket for the events; 1 ready, 0 not within the wait, -1 error.
int wait_for(int fd, short events, int milliseconds)
{
    pollfd entry{fd, events, 0};
    // poll() also counts a socket with an error or hang-up as ready, so 1 means that the next
    // socket call has something to report, not that data is there. An interrupted wait gives 0,
    // which the callers' loops treat as a round without result.
    const int ready = ::poll(&entry, 1, milliseconds);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    return ready > 0 ? 1 : 0;
}

// Switches a socket to non-blocking mode for one scope (the TCP connect).
class NonBlockingScope {
public:
    // Keeps the old flags for the destructor, so that connect_tcp() leaves the socket in its
    // former mode on every return path. If they could not be read, flags_ is negative and nothing
    // is written back.
    explicit NonBlockingScope(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL, 0))
    {
        if (flags_ < 0 || ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK) < 0)
            KRNET_LOG(LEVEL_ERROR, "fcntl(%d, O_NONBLOCK) failed with error %d", fd_, errno);
    }
    ~NonBlockingScope()
    {
        if (flags_ >= 0 && ::fcntl(fd_, F_SETFL, flags_) < 0)
            KRNET_LOG(LEVEL_ERROR, "fcntl(%d, blocking) failed with error %d", fd_, errno);
    }
    // A copy would write the old flags back a second time, possibly over newer ones.
    NonBlockingScope(const NonBlockingScope&) = delete;
    NonBlockingScope& operator=(const NonBlockingScope&) = delete;

private:
    int fd_;
    int flags_;
};

}  // namespace

// Runs when the last Network sharing the handle goes away, so destroying a UDP listener does not
// close the socket under the networks it accepted. ENOTCONN is expected on a TCP socket that never
// connected and is not logged.
SocketHandle::~SocketHandle()
{
    if (fd_ < 0)
        return;
    if (protocol_ == Protocol::Tcp && ::shutdown(fd_, SHUT_WR) != 0 && errno != ENOTCONN)
        KRNET_LOG(LEVEL_ERROR, "shutdown failed, error - %d", errno);
    if (::close(fd_) != 0)
        KRNET_LOG(LEVEL_ERROR, "closesocket failed, error - [%d]", errno);
}

bool resolve_ipv4(const char* host, std::string& dotted)
{
    addrinfo hints{};
    // Restricting the family to AF_INET is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const int status = ::getaddrinfo(host, nullptr, &hints, &list);
    if (status != 0 || !list) {
        KRNET_LOG(LEVEL_ERROR, "getaddrinfo: %s", gai_strerror(status));
        return false;
    }
    // The last address of the resolver's list is the one used.
    const addrinfo* last = list;
    while (last->ai_next)
        last = last->ai_next;
    // The address becomes text before the list is freed, since last points into that list.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(last->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(list);
    dotted = text;
    return true;
}

std::string address_text(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

bool same_endpoint(const sockaddr_in& a, const sockaddr_in& b)
{
    // Both sides are in network byte order and can be compared as they are; family and padding are
    // left out.
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

Network::Network(Protocol protocol, std::shared_ptr<SocketHandle> socket, const krnet_abort_flag* abort)
    : protocol_(protocol), socket_(std::move(socket)), abort_(abort)
{
}

// Without a flag the network cannot be aborted.
bool Network::aborted() const { return abort_ && abort_->load() != 0; }

std::unique_ptr<Network> Network::create(Protocol protocol, const krnet_abort_flag* abort)
{
    if (protocol != Protocol::Udp && protocol != Protocol::Tcp) {
        KRNET_LOG(LEVEL_ERROR, "unknown protocol [%d]", static_cast<int>(protocol));
        return nullptr;
    }
    const int fd = ::socket(AF_INET, protocol == Protocol::Udp ? SOCK_DGRAM : SOCK_STREAM,
                            protocol == Protocol::Udp ? IPPROTO_UDP : IPPROTO_TCP);
    if (fd < 0) {
        KRNET_LOG(LEVEL_ERROR, "[socket] failed to open socket");
        return nullptr;
    }
    // The handle takes over the descriptor at once, so that the failure returns below close it.
    std::unique_ptr<Network> network(new Network(protocol, std::make_shared<SocketHandle>(fd, protocol), abort));
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        KRNET_LOG(LEVEL_ERROR, "[setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, %d)] failed", on);
        return nullptr;
    }
    // Switches off Nagle's algorithm, which could hold a small message back until earlier data is
    // acknowledged.
    if (protocol == Protocol::Tcp && ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        KRNET_LOG(LEVEL_ERROR, "[setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, %d)] failed", on);
        return nullptr;
    }
    return network;
}

// The argument is both input and output: an empty address means all interfaces, and port 0 lets
// the system choose. What getsockname() reports is written back, so the caller sees the port
// really bound. On failure the argument keeps its content.
int Network::bind(BindAddress& address)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(address.port);
    if (address.address.empty()) {
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (::inet_pton(AF_INET, address.address.c_str(), &local.sin_addr) != 1) {
        KRNET_LOG(LEVEL_ERROR, "inet_addr failed");
        return -1;
    }
    if (::bind(fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        KRNET_LOG(LEVEL_ERROR, "bind failed");
        return -1;
    }
    socklen_t length = sizeof local_;
    if (::getsockname(fd(), reinterpret_cast<sockaddr*>(&local_), &length) != 0) {
        KRNET_LOG(LEVEL_ERROR, "getsockname failed");
        return -1;
    }
    // Has to be read before the next line overwrites the requested port.
    const bool system_chose = address.port == 0;
    address.port = ntohs(local_.sin_port);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local_.sin_addr, text, sizeof text);
    address.address = text;
    if (system_chose)
        KRNET_LOG(LEVEL_DEBUG, "bind to [%s:%d]", text, address.port);
    return 0;
}

int Network::listen(int backlog)
{
    // UDP has no listening state, so the call succeeds there without doing anything.
    if (protocol_ == Protocol::Tcp && ::listen(fd(), backlog) != 0) {
        KRNET_LOG(LEVEL_ERROR, "listen failed");
        return -1;
    }
    return 0;
}

int Network::accept(kr_time timeout, std::unique_ptr<Network>& accepted)
{
    const int64_t deadline = kr_monotonic_ns() + timeout_ms(timeout) * 1000000;
    for (;;) {
        if (aborted())
            return -2;
        // Rounded down to whole milliseconds, so with 900000 ns left the wait is over. Running out
        // of time returns -1 without a log line, unlike the failures below.
        const int64_t left_ms = (deadline - kr_monotonic_ns()) / 1000000;
        if (left_ms <= 0)
            return -1;
        const int ready = wait_for(fd(), POLLIN, static_cast<int>(std::min<int64_t>(left_ms, kReceiveRoundMs)));
        if (ready < 0) {
            KRNET_LOG(LEVEL_ERROR, "select failed");
            return -1;
        }
        if (ready > 0)
            break;
    }

    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    if (protocol_ == Protocol::Udp) {
        uint8_t word[4];
        // MSG_TRUNC returns the datagram's real length although only four bytes are kept: a
        // datagram of 5 bytes gives 5, so the reader gets no bytes and the check refuses it.
        // MSG_DONTWAIT keeps the call from blocking if the datagram that poll() announced is gone.
        const ssize_t got = ::recvfrom(fd(), word, sizeof word, MSG_TRUNC | MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&peer), &peer_length);
        if (got < 0) {
            KRNET_LOG(LEVEL_ERROR, "recvfrom failed");
            return -1;
        }
        ByteReader reader(word, got == 4 ? 4 : 0);
        if (reader.u32be() != kUdpConnectionWord || !reader.ok()) {
            KRNET_LOG(LEVEL_ERROR, "connection checksum failed");
            return -1;
        }
        // Uses the listener's own descriptor; remote_, set below, directs its sends to this peer.
        // Its reads are not limited to that peer: recv() takes a datagram from any sender and
        // names the sender through its from argument.
        accepted.reset(new Network(protocol_, socket_, abort_));
    } else {
        const int client = ::accept(fd(), reinterpret_cast<sockaddr*>(&peer), &peer_length);
        if (client < 0) {
            KRNET_LOG(LEVEL_ERROR, "accept failed");
            return -1;
        }
        accepted.reset(new Network(protocol_, std::make_shared<SocketHandle>(client, protocol_), abort_));
    }
    if (peer.sin_family != AF_INET) {
        KRNET_LOG(LEVEL_ERROR, "Unsupported protocol!");
        accepted.reset();
        return -1;
    }
    // Buffer sizes come from the listener, so they have to be set there before accept() is called.
    accepted->local_ = local_;
    accepted->remote_ = peer;
    accepted->receive_buffer_bytes_ = receive_buffer_bytes_;
    accepted->send_buffer_bytes_ = send_buffer_bytes_;
    KRNET_LOG(LEVEL_DEBUG, "connection accepted from [%s]", address_text(peer).c_str());
    if (accepted->apply_socket_options() != 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_set_socket_options failed");
        accepted.reset();
        return -1;
    }
    return 0;
}

int Network::set_address(const char* host, uint16_t port)
{
    if (port == 0) {
        KRNET_LOG(LEVEL_ERROR, "[port] field must not be zero");
        return -1;
    }
    if (!host || !*host) {
        KRNET_LOG(LEVEL_ERROR, "[hostname] field is required");
        return -1;
    }
    std::string dotted;
    if (!resolve_ipv4(host, dotted)) {
        KRNET_LOG(LEVEL_ERROR, "hostname [%s] not found", host);
        return -1;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    if (::inet_pton(AF_INET, dotted.c_str(), &remote.sin_addr) != 1) {
        KRNET_LOG(LEVEL_ERROR, "inet_addr failed");
        return -1;
    }
    // Assigned only after every step has succeeded, so a failed call keeps the previous peer.
    remote_ = remote;
    KRNET_LOG(LEVEL_DEBUG, "resolving hostname [%s:%d] to [%s:%d]", host, port, dotted.c_str(), port);
    return 0;
}

// The address is set first because both protocols send to remote_. On UDP, success means only that
// the connection word was sent: no answer is awaited, so an absent peer goes unnoticed here.
int Network::connect(const char* host, uint16_t port, kr_time timeout)
{
    if (set_address(host, port) != 0)
        return -1;
    if (aborted())
        return -2;
    KRNET_LOG(LEVEL_DEBUG, "connecting to host [%s] [%s]", host, address_text(remote_).c_str());
    if (protocol_ == Protocol::Tcp) {
        const int result = connect_tcp(host, port, timeout);
        if (result != 0)
            return result;
    }
    KRNET_LOG(LEVEL_DEBUG, "connect success");
    if (aborted())
        return -2;
    if (protocol_ == Protocol::Udp) {
        uint8_t word[4];
        ByteWriter(word, sizeof word).u32be(kUdpConnectionWord);
        const ssize_t sent = ::sendto(fd(), word, sizeof word, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&remote_),
                                      sizeof remote_);
        // A failed sendto() gives -1, which becomes a huge number in the comparison with an
        // unsigned size and so differs from 4 as well.
        if (sent != sizeof word) {
            KRNET_LOG(LEVEL_ERROR, "sendto failed %d %d", static_cast<int>(sent), errno);
            return -1;
        }
        if (aborted())
            return -2;
    }
    if (apply_socket_options() != 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_set_socket_options failed");
        return -1;
    }
    return 0;
}

int Network::connect_tcp(const char* host, uint16_t port, kr_time timeout)
{
    NonBlockingScope non_blocking(fd());
    if (::connect(fd(), reinterpret_cast<const sockaddr*>(&remote_), sizeof remote_) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on and
        // the loop below waits for its end.
        if (errno != EINPROGRESS) {
            KRNET_LOG(LEVEL_ERROR, "connect(%d, %s:%d) failed with error %d", fd(), host, port, errno);
            return -1;
        }
        // The whole time-out counts, milliseconds included: a time-out below one second is
        // a short wait, not none.
        int64_t left_ms = timeout_ms(timeout);
        bool ready = false;
        while (left_ms > 0 && !aborted()) {
            const int round_ms = static_cast<int>(std::min<int64_t>(left_ms, kConnectRoundMs));
            const int64_t started = kr_monotonic_ns();
            const int result = wait_for(fd(), POLLIN | POLLOUT, round_ms);
            if (result < 0) {
                KRNET_LOG(LEVEL_ERROR, "select(%d, %s:%d) failed with error %d", fd(), host, port, errno);
                return -1;
            }
            if (result > 0) {
                KRNET_LOG(LEVEL_DEBUG, "connection available");
                ready = true;
                break;
            }
            // At least 1 ms is charged per round, so that rounds cut short by signals cannot keep
            // the loop going for ever. With 2500 ms and no answer the rounds last about 1000, 1000
            // and 500 ms.
            left_ms -= std::max<int64_t>(1, (kr_monotonic_ns() - started) / 1000000);
        }
        // Looked at before the ready flag, so that an abort wins over both a finished connect and
        // an expired time-out.
        if (aborted())
            return -2;
        if (!ready) {
            KRNET_LOG(LEVEL_ERROR, "select(%d, %s:%d) Connection timeout expired", fd(), host, port);
            return -1;
        }
        // A refused connect makes the socket ready too; only SO_ERROR tells whether the handshake
        // succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            KRNET_LOG(LEVEL_ERROR, "getsockopt(%d, SOL_SOCKET, SO_ERROR) failed with error: %d", fd(), errno);
            return -1;
        }
        if (error != 0) {
            KRNET_LOG(LEVEL_ERROR, "delayed connection error: %d", error);
            return -1;
        }
    }
    KRNET_LOG(LEVEL_INFO, "connected to %s:%d.", host, port);
    return aborted() ? -2 : 0;
}

int Network::send(const uint8_t* data, size_t size)
{
    if (aborted())
        return -2;
    if (protocol_ == Protocol::Tcp)
        return send_tcp(data, size);
    const ssize_t sent =
        ::sendto(fd(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&remote_), sizeof remote_);
    if (sent >= 0)
        return static_cast<int>(sent);
    // The datagram is not tried again: after the pause of 300 ms, 0 tells the caller that it was
    // not sent.
    if (errno == ENOBUFS || errno == EAGAIN) {
        kr_usleep(kNoBufferPauseUs);
        return 0;
    }
    KRNET_LOG(LEVEL_ERROR, "sendto failed %d", errno);
    return -1;
}

// Returns the full size or a negative code. After a negative code part of the bytes may already be
// on the stream, so a message sent next would not start where the peer expects one.
int Network::send_tcp(const uint8_t* data, size_t size)
{
    size_t done = 0;
    int64_t stalled_since = kr_monotonic_ns();
    while (done < size) {
        if (aborted())
            return -2;
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE, which
        // by default ends the process. MSG_DONTWAIT returns at once when the send buffer is full,
        // so that the loop can look at the abort flag and the stall limit.
        const ssize_t sent = ::send(fd(), data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<size_t>(sent);
            // Progress restarts the stall clock, so the 10 seconds limit the time without progress
            // and not the whole transfer.
            stalled_since = kr_monotonic_ns();
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (kr_monotonic_ns() - stalled_since > kSendStallNs) {
                KRNET_LOG(LEVEL_ERROR, "send failed %d %d", ETIMEDOUT, static_cast<int>(done));
                return -1;
            }
            // The result is not needed, because the next send() decides how to go on.
            wait_for(fd(), POLLOUT, kReceiveRoundMs);
            continue;
        }
        KRNET_LOG(LEVEL_ERROR, "send failed %d %d", errno, static_cast<int>(done));
        return -1;
    }
    return static_cast<int>(done);
}

// Reads once without waiting; 0 means that nothing usable was there and the caller may try again.
// The from argument is filled only on UDP and only for a delivered datagram. The size must not be
// 0, since a TCP read of 0 bytes returns 0 and would be taken for a closed connection.
int Network::recv(uint8_t* buffer, size_t size, sockaddr_in* from)
{
    if (aborted())
        return -2;
    if (protocol_ == Protocol::Udp) {
        sockaddr_in sender{};
        socklen_t sender_length = sizeof sender;
        // MSG_TRUNC makes the call report the datagram's real length, so a datagram larger
        // than the buffer is recognised and dropped instead of being taken cut short.
        const ssize_t got = ::recvfrom(fd(), buffer, size, MSG_TRUNC | MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&sender), &sender_length);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return 0;
            // Reports that an earlier datagram found no open port. The socket itself still works,
            // so this counts as no data.
            if (errno == ECONNREFUSED) {
                KRNET_LOG(LEVEL_HI_DEBUG, "kr_network_recv() CONNRESET ret:%d, error:%d", static_cast<int>(got), errno);
                return 0;
            }
            KRNET_LOG(LEVEL_ERROR, "recvfrom() failed ret:%d, error:%d", static_cast<int>(got), errno);
            return -1;
        }
        // With room for 1310 bytes, a datagram of 1500 gives 1500 here and is dropped. An empty
        // one is dropped too, as its 0 could not be told from no data.
        if (got == 0 || static_cast<size_t>(got) > size) {
            KRNET_LOG(LEVEL_WARNING, "datagram of %d bytes from [%s] dropped (room for %u)", static_cast<int>(got),
                      address_text(sender).c_str(), static_cast<unsigned>(size));
            return 0;
        }
        if (from)
            *from = sender;
        return static_cast<int>(got);
    }
    const ssize_t got = ::recv(fd(), buffer, size, MSG_DONTWAIT);
    if (got > 0)
        return static_cast<int>(got);
    if (got == 0) {
        // The peer has closed: waiting on would only spin until the deadline.
        KRNET_LOG(LEVEL_ERROR, "connection closed by peer");
        return -1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    KRNET_LOG(LEVEL_ERROR, "recv tcp connect failed with error %d", errno);
    return -1;
}

// On TCP this collects until size bytes are there or the time is up, then returns what it has,
// which can be less than size; 0 means that nothing came. On UDP the first delivered datagram ends
// the call. An error or abort returns the negative code even if some bytes had already arrived.
int Network::try_recv(uint8_t* buffer, size_t size, kr_time timeout, sockaddr_in* from)
{
    if (aborted())
        return -2;
    const int64_t deadline = kr_monotonic_ns() + kr_time_to_usec(timeout) * 1000;
    size_t got = 0;
    int64_t now = kr_monotonic_ns();
    while (now < deadline && got < size) {
        if (aborted())
            return -2;
        // Rounded up, so that a rest below one millisecond does not spin with a wait of 0: 400000
        // ns left gives 1399999 / 1000000 = 1. The upper bound of 10 ms keeps the abort flag in
        // view.
        const int wait_ms = static_cast<int>(std::clamp<int64_t>((deadline - now + 999999) / 1000000, 0, kReceiveRoundMs));
        const int ready = wait_for(fd(), POLLIN, wait_ms);
        if (ready < 0) {
            KRNET_LOG(LEVEL_ERROR, "Error select: %d", errno);
            return -1;
        }
        if (ready > 0) {
            const int result = recv(buffer + got, size - got, from);
            if (result < 0) {
                KRNET_LOG(LEVEL_ERROR, "Error recv: %d", result);
                return result;
            }
            got += static_cast<size_t>(result);
            // Reading on would append a second datagram to the first. A result of 0, as for a
            // dropped datagram, lets the wait go on.
            if (protocol_ == Protocol::Udp && result > 0)
                break;
        }
        now = kr_monotonic_ns();
    }
    return aborted() ? -2 : static_cast<int>(got);
}

// Only stores the sizes; connect() and accept() apply them, so a later call does not change a
// socket already set up. A size of 0 leaves the system's choice.
void Network::set_buffer_sizes(int receive_bytes, int send_bytes)
{
    receive_buffer_bytes_ = receive_bytes;
    send_buffer_bytes_ = send_bytes;
}

int Network::set_opt_int(int level, int option, int value)
{
    if (::setsockopt(fd(), level, option, &value, sizeof value) != 0) {
        KRNET_LOG(LEVEL_ERROR, "[setsockopt(socket, %d, %d, %d)] failed", level, option, value);
        return -1;
    }
    int actual = 0;
    socklen_t length = sizeof actual;
    if (::getsockopt(fd(), level, option, &actual, &length) != 0) {
        KRNET_LOG(LEVEL_ERROR, "[getsockopt(socket, %d, %d, %d)] failed", level, option, value);
        return -1;
    }
    // A different value is no failure. Linux doubles the buffer sizes it is given and caps them at
    // a system limit, so a request for 65536 typically reads back as 131072 and logs this warning.
    if (actual != value)
        KRNET_LOG(LEVEL_WARNING, "socket option [%d -> %d] is set to [%d] instead of [%d]", level, option, actual, value);
    return 0;
}

// For an accepted UDP network these options act on the socket shared with the listener, so they
// hold for every network using it.
int Network::apply_socket_options()
{
    if (receive_buffer_bytes_ != 0 && set_opt_int(SOL_SOCKET, SO_RCVBUF, receive_buffer_bytes_) != 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_set_buffer_len_rcv failed");
        return -1;
    }
    if (send_buffer_bytes_ != 0 && set_opt_int(SOL_SOCKET, SO_SNDBUF, send_buffer_bytes_) != 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_set_buffer_len_snd failed");
        return -1;
    }
    return 0;
}

}  // namespace krnet
