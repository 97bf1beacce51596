/*
 * Gives the network tests their loopback partners: a connected TCP pair, a bare UDP socket that
 * bypasses the channel layer, and a Python peer run as a child process. The sockets bind to port 0
 * and read back the port the system chose, so tests do not compete for fixed numbers. The peer's
 * port is read first, then its printed lines are consumed in order.
 */
#include "krnet_fixtures.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


#include <gtest/gtest.h>

using namespace krnet;

// One thread can do both sides because the system completes the connect from the listen queue
// before accept() is called. The abort flag must outlive the pair.
TcpPair connect_tcp_pair(const krnet_abort_flag* abort)
{
    std::unique_ptr<Network> listener = Network::create(Protocol::Tcp, abort);
    BindAddress any{0, "127.0.0.1"};
    EXPECT_EQ(listener->bind(any), 0);
    EXPECT_EQ(listener->listen(1), 0);
    TcpPair pair;
    pair.client = Network::create(Protocol::Tcp, abort);
    EXPECT_EQ(pair.client->connect("127.0.0.1", any.port, kr_time{2, 0}), 0);
    EXPECT_EQ(listener->accept(kr_time{2, 0}, pair.server), 0);
    return pair;
}

RawUdpSocket::RawUdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0))
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    // In and out: the call needs the buffer's size and stores the address length in it.
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
}

RawUdpSocket::~RawUdpSocket() { ::close(fd_); }

void RawUdpSocket::send_to(uint16_t port, const std::vector<uint8_t>& bytes) const
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// An empty result stands for a time-out, an error or an empty datagram alike.
std::vector<uint8_t> RawUdpSocket::receive(int timeout_ms) const
{
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, timeout_ms) <= 0)
        return {};
    // Larger than any UDP payload, so nothing is cut short.
    std::vector<uint8_t> bytes(65536);
    const ssize_t got = ::recv(fd_, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

void RawUdpSocket::drain() const
{
    while (!receive(0).empty()) {
    }
}

KrnsPeer::KrnsPeer(const std::vector<std::string>& arguments)
    : process_([&] {
          std::vector<std::string> argv = {kPeerPython, peers_dir() + "/krns_peer.py"};
          argv.insert(argv.end(), arguments.begin(), arguments.end());
          return argv;
      }())
{
    port_ = static_cast<uint16_t>(process_.read_port());
}

// Lines that do not match are lost to later calls. The 10 seconds apply to each line, not to the
// whole search.
std::string KrnsPeer::line_starting(const std::string& prefix)
{
    while (const std::optional<std::string> line = process_.read_line(std::chrono::seconds(10))) {
        if (line->rfind(prefix, 0) == 0)
            return *line;
    }
    return {};
}
