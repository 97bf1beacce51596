#pragma once
// Loopback fixtures of the network-test library's tests: a connected pair of TCP networks, a
// raw UDP socket and the Python test servers (tests/peers/krns_peer.py).

#include <netinet/in.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "krnet/kr_network.h"

// A TCP connection over loopback: the client network and the server's accepted one.
struct TcpPair {
    std::unique_ptr<krnet::Network> client;
    std::unique_ptr<krnet::Network> server;
};
TcpPair connect_tcp_pair(const krnet_abort_flag* abort = nullptr);

// A plain UDP socket on 127.0.0.1 with a system-chosen port, closed with the object.
class RawUdpSocket {
public:
    RawUdpSocket();
    ~RawUdpSocket();
    RawUdpSocket(const RawUdpSocket&) = delete;
    RawUdpSocket& operator=(const RawUdpSocket&) = delete;
    uint16_t port() const { return port_; }
    void send_to(uint16_t port, const std::vector<uint8_t>& bytes) const;
    // The next datagram within the wait, or empty.
    std::vector<uint8_t> receive(int timeout_ms = 2000) const;
    void drain() const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// One Python test server; the port it announced.
class KrnsPeer {
public:
    explicit KrnsPeer(const std::vector<std::string>& arguments);
    uint16_t port() const { return port_; }
    // Reads the peer's lines until one starts with the prefix; the line, or empty.
    std::string line_starting(const std::string& prefix);

private:
    ChildProcess process_;
    uint16_t port_ = 0;
};
