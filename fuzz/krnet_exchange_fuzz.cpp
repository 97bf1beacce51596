// Plays a hostile test server against the network-test library's clients on loopback: the
// input is what the server sends, and the library receives it through its real sockets. The
// first byte picks the exchange:
//   0  the TCP bandwidth test (the speed test's download measurement): the rest is the byte
//      stream the server sends on the control link, the link then closed for sending;
//   1  message reassembly from datagrams: records of a 16-bit length and a datagram, each heard
//      by a UDP channel (alone or among the channels of a multi-channel wait);
//   2  the version 1 echo test against one to three servers: records of a 16-bit length and a
//      datagram, sent as the server's answers once the client's start arrived;
//   3  the version 2 echo test: the hello answer's 3 bytes (a port field is pointed at the
//      server's UDP socket), the ping count, records of an 8-bit length and an echo datagram
//      (one per ping received), then the bye answer;
//   4  the version 2 report from echoes whose send times the server chose: records of a 16-bit
//      id and an 8-byte wire time, as the report's figures are computed from them;
//   5  the UDP bandwidth test: a 16-bit length and the control link's bytes up to the stream,
//      a 16-bit length and its bytes after the stream, then records of a 16-bit length and a
//      datagram, sent to the client's data socket once its connection word arrived.
// Every exchange must end within its waits whatever arrives, and a report must stay ordered
// (minimum <= median, average <= maximum) with counts that fit.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/byte_cursor.h"
#include "krnet/bandwidth_test.h"
#include "krnet/echo_packets.h"
#include "krnet/echo_v1.h"
#include "krnet/echo_v2.h"
#include "krnet/kr_com.h"
#include "krnet/kr_network.h"
#include "krnet/krnet.h"

namespace {

using namespace krnet;

constexpr kr_time kShortWait{0, 2000};

// ---- the server's sockets ------------------------------------------------------------------

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A socket bound to a free loopback port for the whole run.
struct ServerSocket {
    int fd = -1;
    uint16_t port = 0;

    explicit ServerSocket(int type)
    {
        fd = socket(AF_INET, type, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (type == SOCK_STREAM && listen(fd, 4) != 0) ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port = ntohs(address.sin_port);
    }
};

bool readable(int fd, int timeout_ms)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeout_ms) > 0;
}

// Drops what earlier runs left in a datagram socket.
void drain_datagrams(int fd)
{
    uint8_t bytes[2048];
    while (recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) >= 0) {
    }
}

void send_all(int fd, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes += sent;
        count -= static_cast<size_t>(sent);
    }
}

// Reads what the client sends until it closes or stays silent for the time.
void read_until_quiet(int fd, int timeout_ms)
{
    uint8_t bytes[4096];
    while (readable(fd, timeout_ms) && recv(fd, bytes, sizeof bytes, 0) > 0) {
    }
}

// Reads count bytes of what the client sends; false when it closes or stays silent first.
bool read_count(int fd, size_t count, int timeout_ms)
{
    uint8_t bytes[4096];
    while (count > 0) {
        if (!readable(fd, timeout_ms))
            return false;
        const ssize_t got = recv(fd, bytes, std::min(count, sizeof bytes), 0);
        if (got <= 0)
            return false;
        count -= static_cast<size_t>(got);
    }
    return true;
}

int accept_within(int listener, int timeout_ms)
{
    return readable(listener, timeout_ms) ? accept(listener, nullptr, nullptr) : -1;
}

// The input's records: a length of the given width, then that many bytes (fewer at the end).
class Records {
public:
    Records(const uint8_t* data, size_t size) : reader_(data, size) {}

    // The next record; nothing when the input is spent.
    std::optional<std::pair<const uint8_t*, size_t>> next(bool wide)
    {
        if (reader_.remaining() < (wide ? 2u : 1u))
            return std::nullopt;
        const size_t length = std::min<size_t>(wide ? reader_.u16le() : reader_.u8(), reader_.remaining());
        return std::make_pair(reader_.bytes(length), length);
    }
    ByteReader& reader() { return reader_; }

private:
    ByteReader reader_;
};

// ---- 0: the TCP bandwidth test ---------------------------------------------------------------

void tcp_bandwidth(const uint8_t* data, size_t size)
{
    static ServerSocket* const listener = new ServerSocket(SOCK_STREAM);
    std::thread server([&] {
        const int link = accept_within(listener->fd, 2000);
        if (link < 0)
            return;
        send_all(link, data, size);
        shutdown(link, SHUT_WR);
        read_until_quiet(link, 2000);
        close(link);
    });
    double bandwidth = -1;
    const int result = krnet_run_test_tcp_client("127.0.0.1", listener->port, 1, 1, &bandwidth, nullptr);
    server.join();
    if (result == KRNET_OK && !(bandwidth >= 0))
        std::abort();
}

// ---- 1: reassembly from datagrams ----------------------------------------------------------

void datagram_reassembly(const uint8_t* data, size_t size)
{
    static ServerSocket* const server = new ServerSocket(SOCK_DGRAM);
    std::unique_ptr<Network> network = Network::create(Protocol::Udp, nullptr);
    BindAddress any{0, "127.0.0.1"};
    if (!network || network->bind(any) != 0)
        std::abort();
    std::unique_ptr<Channel> channel = Channel::create(network.get(), kShortWait);
    const sockaddr_in client = loopback(any.port);
    Channel* const set[] = {channel.get()};

    Records records(data, size);
    while (const auto datagram = records.next(true)) {
        const bool many = datagram->second > 0 && (datagram->first[0] & 1);
        sendto(server->fd, datagram->first, datagram->second, 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
        uint32_t length = 0;
        size_t delivered = 0;
        const int heard = many ? coms_hear(set, 1, 0, &length, kShortWait, &delivered) : channel->hear(0, &length);
        if (heard > 0 && (static_cast<size_t>(heard) != kKrnsHeaderSize + length || length > channel->hear_capacity() ||
                          channel->heard().payload_length != length || heard != static_cast<int>(datagram->second)))
            std::abort();
        // A wait that ran out before the datagram was read (a busy machine) must not leave it
        // for the next record.
        drain_datagrams(network->fd());
    }
}

// ---- 2: the version 1 echo test ------------------------------------------------------------

void echo_v1(const uint8_t* data, size_t size)
{
    static ServerSocket* const server = new ServerSocket(SOCK_DGRAM);
    drain_datagrams(server->fd);
    const int count = 1 + data[0] % 3;
    std::vector<krnet_echo_server> servers(static_cast<size_t>(count), krnet_echo_server{});
    for (krnet_echo_server& entry : servers) {
        std::snprintf(entry.host, sizeof entry.host, "127.0.0.1");
        entry.port = server->port;
    }
    std::thread answers([&] {
        sockaddr_in client{};
        socklen_t length = sizeof client;
        uint8_t start[2048];
        if (!readable(server->fd, 2000) ||
            recvfrom(server->fd, start, sizeof start, 0, reinterpret_cast<sockaddr*>(&client), &length) < 0)
            return;
        Records records(data + 1, size - 1);
        while (const auto datagram = records.next(true))
            sendto(server->fd, datagram->first, datagram->second, 0, reinterpret_cast<const sockaddr*>(&client),
                   sizeof client);
    });
    EchoV1Timing timing;
    timing.wait_while_sending = kr_time{0, 1000};
    timing.wait_after_sending = kr_time{0, 3000};
    timing.silence_limit_us = 5000;
    const int result = run_echo_v1(servers.data(), count, nullptr, timing);
    answers.join();
    if (result != 0)
        return;
    for (const krnet_echo_server& entry : servers) {
        const uint16_t lost = entry.sent > entry.received ? static_cast<uint16_t>(entry.sent - entry.received) : 0;
        if (entry.lost != lost || entry.sent > 10 || (entry.received == 0) != (entry.average == KRNET_ECHO_NO_AVERAGE))
            std::abort();
    }
    krnet_test_echo_print_result(servers.data(), count, "fuzz");
}

// ---- 3: the version 2 echo test ------------------------------------------------------------

void check_report(const krnet_v2_echo_result& result)
{
    const bool others = result.echoes_received_by_client > (result.first_echo_received ? 1 : 0);
    if (others && !(result.ping_min <= result.ping_median && result.ping_median <= result.ping_max &&
                    result.ping_min <= result.ping_average && result.ping_average <= result.ping_max &&
                    result.ping_jitter >= 0 && std::isfinite(result.ping_jitter)))
        std::abort();
    krnet_v2_print_test_echo_client_result(&result);
}

void echo_v2(const uint8_t* data, size_t size)
{
    static ServerSocket* const info = new ServerSocket(SOCK_STREAM);
    static ServerSocket* const echoes = new ServerSocket(SOCK_DGRAM);
    drain_datagrams(echoes->fd);
    if (size < 4)
        return;
    uint8_t hello_answer[kEchoV2ShortHeaderSize] = {data[0], data[1], data[2]};
    if (hello_answer[0] == ECHO_V2_HELLO_ANSWER) {
        hello_answer[1] = static_cast<uint8_t>(echoes->port >> 8);
        hello_answer[2] = static_cast<uint8_t>(echoes->port);
    }
    krnet_v2_echo_settings settings{};
    settings.connect_timeout = kr_time{1, 0};
    settings.ping_count = static_cast<uint16_t>(2 + data[3] % 8);
    settings.hello_wait = kr_time{0, 50000};
    settings.sleep_after_failed_ping = kr_time{0, 0};
    settings.client_ping_wait = kr_time{0, 1000};
    settings.server_ping_wait = kr_time{0, 3000};
    settings.client_bye_wait = kr_time{0, 1000};
    settings.server_bye_wait = kr_time{0, 20000};
    Records records(data + 4, size - 4);

    std::thread server([&] {
        const int link = accept_within(info->fd, 2000);
        if (link < 0)
            return;
        uint8_t hello[kEchoV2HelloSize];
        if (readable(link, 1000))
            recv(link, hello, sizeof hello, 0);
        send_all(link, hello_answer, sizeof hello_answer);
        // One echo for each ping that arrives, while the input has echoes.
        while (const auto echo = records.next(false)) {
            sockaddr_in client{};
            socklen_t length = sizeof client;
            uint8_t ping[256];
            if (!readable(echoes->fd, 50) ||
                recvfrom(echoes->fd, ping, sizeof ping, 0, reinterpret_cast<sockaddr*>(&client), &length) < 0)
                break;
            sendto(echoes->fd, echo->first, echo->second, 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
        // The bye, then whatever is left as the answer.
        uint8_t bye[4096];
        if (readable(link, 200))
            recv(link, bye, sizeof bye, 0);
        const size_t left = records.reader().remaining();
        send_all(link, records.reader().bytes(left), left);
        shutdown(link, SHUT_WR);
        read_until_quiet(link, 200);
        close(link);
    });
    krnet_v2_echo_result result{};
    const int code = krnet_v2_run_test_echo_client("127.0.0.1", info->port, &settings, &result, nullptr);
    server.join();
    if (code == KRNET_V2_OK || code == KRNET_V2_SEND_BYE || code == KRNET_V2_RECEIVE_BYE) {
        if (result.pings_sent > settings.ping_count)
            std::abort();
        check_report(result);
    }
}

// ---- 4: the version 2 report -----------------------------------------------------------------

void echo_v2_report(const uint8_t* data, size_t size)
{
    ByteReader reader(data, size);
    // The client's clock when the echoes arrived; the server chose the send times they carry.
    const kr_time arrived{1800000000u, 250000};
    std::optional<EchoV2Record> first;
    std::vector<EchoV2Record> others;
    uint16_t pings_sent = 0;
    while (reader.remaining() >= 10) {
        EchoV2Record record;
        record.id = reader.u16be();
        record.sent = kr_time_read_net(reader.bytes(8));
        record.received = arrived;
        record.ping_us = kr_time_diff_usec(arrived, record.sent);
        ++pings_sent;
        if (record.id == 1)
            first = record;
        else
            others.push_back(record);
    }
    std::optional<uint16_t> bye_answer;
    if (reader.remaining() >= 2)
        bye_answer = reader.u16le();
    krnet_v2_echo_result result{};
    fill_echo_v2_result(pings_sent, first, others, bye_answer, result);
    check_report(result);
}

// ---- 5: the UDP bandwidth test ---------------------------------------------------------------

// What a bandwidth client says before its stream: HELLO with its text, SETTINGS, BEGIN.
constexpr size_t kClientBytesBeforeStream = 3 * kKrnsHeaderSize + sizeof "client connection request" + kSettingsSize;

void udp_bandwidth(const uint8_t* data, size_t size)
{
    // The data socket shares the control link's port number, as the service's server has it.
    static ServerSocket* const listener = new ServerSocket(SOCK_STREAM);
    static const int datagrams = [] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in address = loopback(listener->port);
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            std::abort();
        return fd;
    }();
    drain_datagrams(datagrams);
    Records records(data, size);
    const auto before = records.next(true);
    const auto after = records.next(true);
    if (!before || !after)
        return;
    std::thread server([&] {
        const int link = accept_within(listener->fd, 2000);
        if (link < 0)
            return;
        send_all(link, before->first, before->second);
        sockaddr_in client{};
        socklen_t length = sizeof client;
        uint8_t word[16];
        // The datagrams go out once the client is in its stream (it answered BEGIN), and the
        // control link's rest a moment later: the client hears its control link first.
        if (readable(datagrams, 500) &&
            recvfrom(datagrams, word, sizeof word, 0, reinterpret_cast<sockaddr*>(&client), &length) >= 0 &&
            read_count(link, kClientBytesBeforeStream, 500)) {
            while (const auto datagram = records.next(true))
                sendto(datagrams, datagram->first, datagram->second, 0, reinterpret_cast<const sockaddr*>(&client),
                       sizeof client);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        send_all(link, after->first, after->second);
        shutdown(link, SHUT_WR);
        read_until_quiet(link, 2000);
        close(link);
    });
    uint32_t packets = 0, errors = 0, out_of_order = 0;
    krnet_run_test_udp_client("127.0.0.1", listener->port, 1, 1, 1000, &packets, &errors, &out_of_order, nullptr);
    server.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The library's log is not under test.
    krnet_set_log_callback(nullptr);
    switch (data[0] % 6) {
    case 0: tcp_bandwidth(data + 1, size - 1); break;
    case 1: datagram_reassembly(data + 1, size - 1); break;
    case 2:
        if (size > 1)
            echo_v1(data + 1, size - 1);
        break;
    case 3: echo_v2(data + 1, size - 1); break;
    case 4: echo_v2_report(data + 1, size - 1); break;
    default: udp_bandwidth(data + 1, size - 1); break;
    }
    return 0;
}
