#pragma once
// A UDP socket that talks to one server endpoint, as the media streams use it: the server is a
// dotted IPv4 address (never resolved, so a bad text cannot turn into a broadcast), datagrams go
// out with sendto and MSG_NOSIGNAL, and each wait for a datagram is bounded by poll and tells
// whether it came from the server and whether it was longer than the buffer (MSG_TRUNC). What a
// stream does with a stranger's or an oversize datagram, and how it reports errors, stays with
// the stream.
//
// Threading: one thread at a time.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class ServerDatagramSocket {
public:
    ServerDatagramSocket() = default;
    ~ServerDatagramSocket() { close(); }
    ServerDatagramSocket(const ServerDatagramSocket&) = delete;
    ServerDatagramSocket& operator=(const ServerDatagramSocket&) = delete;

    // The endpoint of a dotted IPv4 address and a port; nothing for any other text.
    static std::optional<sockaddr_in> ipv4_endpoint(const std::string& host, uint16_t port);

    // A new socket towards the server with the given receive buffer (SO_RCVBUF; the kernel caps
    // it). Returns 0, or the errno of the failed socket call.
    int open(const sockaddr_in& server, int receive_buffer_bytes);
    // setsockopt's result for the receive buffer of the last open.
    int receive_buffer_result() const { return receive_buffer_result_; }
    // Returns 0, or the errno of a failed close.
    int close();
    bool is_open() const { return fd_ >= 0; }
    const sockaddr_in& server() const { return server_; }

    // 0 when sent, else the errno (EBADF without a socket).
    int send(const uint8_t* bytes, size_t count);

    struct Arrival {
        enum class Kind { TimedOut, Failed, Datagram };
        Kind kind = Kind::TimedOut;
        int error = 0;               // errno of a Failed wait or read
        bool wait_failed = false;    // Failed in the wait (poll), not in the read
        size_t length = 0;      // the datagram's full length, also when it did not fit
        bool oversize = false;  // longer than the buffer: only its first bytes were kept
        bool from_server = false;          // the server's address and port
        bool from_server_address = false;  // the server's address, from any port
        sockaddr_in source{};  // the sender of a Datagram
    };
    // Waits up to timeout_ms for one datagram. An interrupted wait or read reads as a time-out.
    Arrival receive(uint8_t* buffer, size_t capacity, int timeout_ms);

    // The local port (0 without a socket).
    uint16_t local_port() const;

private:
    int fd_ = -1;
    sockaddr_in server_{};
    int receive_buffer_result_ = 0;
};
