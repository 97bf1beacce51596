// Datagrams per second that reach the owner of a UdpConnection on loopback (through the
// worker threads, the receive ring and ConnectionHandler::Run), against a bare recvmmsg loop
// fed by the same senders, which is the limit.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "transport/connection_handler.h"
#include "transport/connections_service.h"
#include "transport/udp_connection.h"

namespace {

// Floods a loopback receiver with equal datagrams and counts what arrives, once through a
// UdpConnection and once with plain recvmmsg. Both benchmarks keep one order: create the
// TrafficSource, connect the receiver to its port, send a hello from the receiver, call
// startAfterHello, then time the reads. The hello tells the source where to send, so no traffic
// flows before it. Arrivals are counted, not sends, so datagrams dropped on the way lower the
// result.
constexpr std::size_t kDatagramSize = 100;  // below the connection's 128-byte reads
constexpr int kBatch = 64;
constexpr int kSenderThreads = 4;

// Takes the port in host byte order; with port 0, bind picks a free one.
sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int udpSocket(uint16_t port)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = loopback(port);
    if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw std::runtime_error("cannot bind");
    return s;
}

// Asks the kernel, because a socket bound to port 0 gets its real number only at bind.
uint16_t portOf(int s)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

// Sends datagrams as fast as it can from one connected socket until destroyed.
class TrafficSource {
public:
    TrafficSource() : socket_(udpSocket(0)) {}
    ~TrafficSource()
    {
        // Flag, joins and close must keep this order: senders use the socket until they see the
        // flag between two batches, and a closed descriptor number could be reused by another
        // open.
        stop_ = true;
        for (std::thread& sender : senders_)
            sender.join();
        close(socket_);
    }

    uint16_t port() const { return portOf(socket_); }

    // Learns the receiver's address from one datagram it sends, then starts sending to it.
    void startAfterHello()
    {
        // Waits at most five seconds; without the poll, a lost hello would block recvfrom forever.
        pollfd entry{socket_, POLLIN, 0};
        if (poll(&entry, 1, 5000) != 1)
            throw std::runtime_error("no hello from the receiver");
        char hello[16];
        sockaddr_in receiver{};
        socklen_t length = sizeof receiver;
        recvfrom(socket_, hello, sizeof hello, 0, reinterpret_cast<sockaddr*>(&receiver), &length);
        // Fixes the peer, so the senders can leave msg_name null in their messages.
        connect(socket_, reinterpret_cast<const sockaddr*>(&receiver), length);
        for (int i = 0; i < kSenderThreads; ++i)
            senders_.emplace_back([this] { send(); });
    }

private:
    void send()
    {
        std::vector<char> payload(kDatagramSize, 'b');
        iovec piece{payload.data(), payload.size()};
        mmsghdr messages[kBatch] = {};
        // The messages of a batch share one iovec, which works because sending only reads the
        // payload.
        for (mmsghdr& message : messages) {
            message.msg_hdr.msg_iov = &piece;
            message.msg_hdr.msg_iovlen = 1;
        }
        while (!stop_)
            sendmmsg(socket_, messages, kBatch, 0);
    }

    int socket_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> senders_;
};

void BM_UdpConnectionToOwner(benchmark::State& state)
{
    TrafficSource source;
    ConnectionsService service(3);
    auto handler = std::make_shared<ConnectionHandler>();
    std::atomic<bool> connected{false};
    handler->setOnConnectionFunction([&] { connected = true; });
    handler->setOnReceiveFunction([] {});
    auto connection = std::make_shared<UdpConnection>(
        service.ioContext(), std::make_shared<const UdpConnectionParameters>("127.0.0.1", source.port()));
    connection->AddHandler(handler);
    connection->Connect();
    // Calls Run while waiting and gives up after 5000 rounds of at least 1 ms, about five seconds.
    for (int i = 0; i < 5000 && !connected; ++i) {
        handler->Run();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!connected) {
        state.SkipWithError("connection failed");
        return;
    }
    connection->Send("hello", 5);
    source.startAfterHello();

    uint8_t buffer[AsyncConnection::kReceiveRingSize];
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::size_t got = 0;
        // An iteration ends at the first non-empty Read, however many datagrams that returns, so
        // empty polls are timed too.
        while (got == 0) {
            handler->Run();
            got = connection->Read(buffer, sizeof buffer);
        }
        bytes += got;
    }
    // Items come from bytes, not iterations: 500 bytes count as 5 datagrams.
    state.SetItemsProcessed(static_cast<int64_t>(bytes / kDatagramSize));
    connection->Disconnect();
}
BENCHMARK(BM_UdpConnectionToOwner)->UseRealTime()->MinTime(2.0);

void BM_BareRecvmmsgLoop(benchmark::State& state)
{
    TrafficSource source;
    const int receiver = udpSocket(0);
    const sockaddr_in peer = loopback(source.port());
    connect(receiver, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    ::send(receiver, "hello", 5, 0);
    source.startAfterHello();

    std::vector<char> storage(kBatch * 128);
    iovec pieces[kBatch];
    mmsghdr messages[kBatch] = {};
    for (int i = 0; i < kBatch; ++i) {
        pieces[i] = {storage.data() + i * 128, 128};
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int64_t datagrams = 0;
    for (auto _ : state) {
        // Blocks for the first datagram, then takes only what is already queued, so got is 1 to
        // 64, or -1 on an error, which is not counted.
        const int got = recvmmsg(receiver, messages, kBatch, MSG_WAITFORONE, nullptr);
        if (got > 0)
            datagrams += got;
    }
    state.SetItemsProcessed(datagrams);
    close(receiver);
}
BENCHMARK(BM_BareRecvmmsgLoop)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
