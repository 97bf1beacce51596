#pragma once
// kr_network: a thin IPv4 socket handle for UDP and TCP with time-outs and the caller's abort
// flag, the bottom layer of the network tests. Results: 0 or a byte count on success, -1 on
// failure (logged through the library's log routing), -2 when the abort flag was set.
//
// Threading: a network belongs to the thread that created it, with one exception: the
// version 1 echo test sends on one thread (send, set_address) while its receive thread
// receives (try_recv) on the same UDP network. Receives never change the socket's mode and
// report the sender through their own out-argument, so the two share no mutable state.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "krnet/krnet.h"

namespace krnet {

enum class Protocol : int { Udp = 1, Tcp = 2 };

// The first datagram a UDP test client sends to a UDP test server; the server accepts a UDP
// peer only when its first 4-byte datagram equals it. The bytes "KRNC".
constexpr uint32_t kUdpConnectionWord = 0x4B524E43u;

// Where to bind: port 0 lets the system choose; address empty or "0.0.0.0" means any. Binding
// writes the chosen port and the dotted local address back.
struct BindAddress {
    uint16_t port = 0;
    std::string address;
};

// The OS socket; networks accepted from one UDP socket share it, and the last one closes it.
class SocketHandle {
public:
    SocketHandle(int fd, Protocol protocol) : fd_(fd), protocol_(protocol) {}
    ~SocketHandle();
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    Protocol protocol_;
};

class Network {
public:
    // Opens an IPv4 socket with SO_REUSEADDR (and TCP_NODELAY for TCP); null after a logged
    // failure. abort may be null: the network then never sees an abort.
    static std::unique_ptr<Network> create(Protocol protocol, const krnet_abort_flag* abort);

    Protocol protocol() const { return protocol_; }
    bool is_udp() const { return protocol_ == Protocol::Udp; }
    int fd() const { return socket_->fd(); }
    bool aborted() const;
    const sockaddr_in& local_address() const { return local_; }
    const sockaddr_in& remote_address() const { return remote_; }

    // Set by the multi-channel receive on the network that delivered.
    bool has_data = false;

    int bind(BindAddress& address);
    // TCP listens; UDP does nothing.
    int listen(int backlog);
    // Waits (observing the abort flag) for one peer: TCP accepts a connection; UDP takes a
    // datagram that must be the connection word and shares the socket with the new network.
    int accept(kr_time timeout, std::unique_ptr<Network>& accepted);
    // Resolves the host and connects: TCP within the time-out (in rounds of at most 1 s),
    // UDP by sending the connection word.
    int connect(const char* host, uint16_t port, kr_time timeout);
    // Resolves the host and makes it the destination of every UDP send.
    int set_address(const char* host, uint16_t port);
    // The destination of every UDP send, already resolved.
    void set_remote(const sockaddr_in& remote) { remote_ = remote; }

    // UDP: one datagram (0 when the system had no buffer space, after a 300 ms pause).
    // TCP: the whole buffer, or -1/-2.
    int send(const uint8_t* data, size_t size);
    // One receive call that does not block: UDP one datagram (an oversize or empty datagram is
    // dropped and gives 0; the sender goes to *from when given); TCP what is there (0 when
    // nothing is, -1 when the peer has closed).
    int recv(uint8_t* buffer, size_t size, sockaddr_in* from = nullptr);
    // Receives until size bytes arrived (TCP) or one datagram arrived (UDP), waiting in rounds
    // of at most 10 ms until the time-out. 0 when nothing arrived in time.
    int try_recv(uint8_t* buffer, size_t size, kr_time timeout, sockaddr_in* from = nullptr);

    // Sizes applied after connecting or accepting; 0 leaves the system default.
    void set_buffer_sizes(int receive_bytes, int send_bytes);
    int set_opt_int(int level, int option, int value);

private:
    Network(Protocol protocol, std::shared_ptr<SocketHandle> socket, const krnet_abort_flag* abort);
    int apply_socket_options();
    int connect_tcp(const char* host, uint16_t port, kr_time timeout);
    int send_tcp(const uint8_t* data, size_t size);

    Protocol protocol_;
    std::shared_ptr<SocketHandle> socket_;
    const krnet_abort_flag* abort_;
    sockaddr_in local_{};
    sockaddr_in remote_{};
    int receive_buffer_bytes_ = 0;
    int send_buffer_bytes_ = 0;
};

// The dotted text of the host's last IPv4 address; false when it does not resolve.
bool resolve_ipv4(const char* host, std::string& dotted);

// "a.b.c.d" and the port of an address, for logs.
std::string address_text(const sockaddr_in& address);
bool same_endpoint(const sockaddr_in& a, const sockaddr_in& b);

}  // namespace krnet
