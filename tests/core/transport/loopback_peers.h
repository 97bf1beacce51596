#pragma once
// Plain-socket peers for loopback tests of the connections: they only accept, read, send and
// close, with every wait bounded.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <netinet/in.h>

using std::chrono::milliseconds;

// Listens on an ephemeral port of one loopback address and serves one accepted client at a
// time.
class TcpPeer {
public:
    explicit TcpPeer(const char* address = "127.0.0.1");
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    uint16_t port() const { return port_; }
    // Closes the client served so far, if any, and serves the next one.
    bool accept(milliseconds timeout = milliseconds(5000));
    // Everything that arrives until n bytes are in, the client closes, or the time-out.
    std::string receive(std::size_t n, milliseconds timeout = milliseconds(5000));
    // True when the client closed (end of stream) within the time-out; data is discarded.
    bool waitForClose(milliseconds timeout = milliseconds(5000));
    bool send(const std::string& bytes);
    // Orderly close (FIN).
    void close();
    // Abortive close (RST).
    void reset();

private:
    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
};

// A UDP socket on an ephemeral loopback port that answers whoever wrote to it last.
class UdpPeer {
public:
    UdpPeer();
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    uint16_t port() const { return port_; }
    std::optional<std::string> receive(milliseconds timeout = milliseconds(5000));
    bool reply(const std::string& datagram);

private:
    int socket_ = -1;
    uint16_t port_ = 0;
    sockaddr_in last_sender_{};
    bool has_sender_ = false;
};
