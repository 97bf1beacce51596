// The version 1 echo test: ten pings to every listed server over one UDP socket, with a
// receive thread ("KRNet Echo Client") that collects the echoes into the servers' records.
#include "krnet/echo_v1.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "krnet/echo_packets.h"
#include "krnet/kr_network.h"
#include "krnet/krnet_log.h"

namespace krnet {

namespace {

constexpr uint32_t kPingsPerServer = 10;
constexpr int64_t kWaitSliceUs = 20000;

// Shared by the sending thread and the receive thread. The records' received counts, sums and
// flags are written by the receive thread only and read by the sender after the join; the
// totals and the all-sent flag cross threads while both run.
struct EchoClientState {
    krnet_echo_server* servers;
    int count;
    std::vector<sockaddr_in> addresses;  // resolved before the receive thread starts; read-only then
    Network* network;
    EchoV1Timing timing;
    std::atomic<uint32_t> pings_sent{0};
    std::atomic<uint32_t> echoes_received{0};
    std::atomic<bool> all_sent{false};
};

void handle_reply(EchoClientState& state, const EchoV1Reply& reply, const sockaddr_in& from, kr_time arrived)
{
    // The index comes from the network: it must name a listed server, and the reply must come
    // from that server, or anyone could write into the records.
    if (reply.server_index >= static_cast<uint32_t>(state.count)) {
        KRNET_LOG(LEVEL_WARNING, "echo reply for server index %u dropped: %d servers listed", reply.server_index,
                  state.count);
        return;
    }
    if (!same_endpoint(from, state.addresses[reply.server_index])) {
        KRNET_LOG(LEVEL_WARNING, "echo reply for server index %u from [%s] dropped: not that server",
                  reply.server_index, address_text(from).c_str());
        return;
    }
    krnet_echo_server& server = state.servers[reply.server_index];
    switch (reply.type) {
    case ECHO_V1_START:
        server.start_answered = 1;
        KRNET_LOG(LEVEL_INFO, "server: [%s:%d] prompt start", server.host, server.port);
        break;
    case ECHO_V1_PING: {
        // The server's own processing time is not part of the round trip. A negative result
        // (clocks stepping) counts as 0 rather than wrapping the unsigned sum.
        const int64_t ping = kr_time_diff_usec(arrived, reply.client_sent) -
                             kr_time_diff_usec(reply.server_sent, reply.server_received);
        const uint64_t counted = ping > 0 ? static_cast<uint64_t>(ping) : 0;
        if (server.received == UINT16_MAX)
            break;  // a flood of duplicates; the count cannot grow further
        ++server.received;
        state.echoes_received.fetch_add(1);
        server.ping_sum += counted;
        KRNET_LOG(LEVEL_HI_DEBUG, "++ echo packet received: [%02u - %02u] ping: %0.06f", reply.server_index,
                  reply.ping_number, static_cast<double>(counted) / 1e6);
        break;
    }
    case ECHO_V1_COMPLETED:
        server.completion_answered = 1;
        KRNET_LOG(LEVEL_INFO, "server: [%s:%d] prompt complete", server.host, server.port);
        break;
    default:
        break;
    }
}

void receive_echoes(EchoClientState& state)
{
    KRNET_LOG(LEVEL_DEBUG, "Client receive thread stated");
    int64_t last_echo = kr_monotonic_ns();
    int64_t wait_started = last_echo;
    uint8_t datagram[kEchoV1MaxReply];
    for (;;) {
        const bool all_sent = state.all_sent.load();
        if (all_sent && state.echoes_received.load() >= state.pings_sent.load()) {
            KRNET_LOG(LEVEL_DEBUG, "Client receive thread: all packets received");
            break;
        }
        // One wait lasts its full time, but is taken in slices so that the thread sees at once
        // when the last ping has gone and every echo is in.
        const int64_t wait_us = kr_time_to_usec(all_sent ? state.timing.wait_after_sending
                                                         : state.timing.wait_while_sending);
        const int64_t left_us = wait_us - (kr_monotonic_ns() - wait_started) / 1000;
        sockaddr_in from{};
        const int received = state.network->try_recv(datagram, sizeof datagram,
                                                     kr_time_from_usec(std::clamp<int64_t>(left_us, 0, kWaitSliceUs)), &from);
        const kr_time arrived = kr_time_get();
        if (received < 0) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_try_recv failed!");
            break;
        }
        if (received == 0) {
            if (left_us > kWaitSliceUs)
                continue;  // the same wait goes on
            if ((kr_monotonic_ns() - last_echo) / 1000 > state.timing.silence_limit_us) {
                KRNET_LOG(LEVEL_DEBUG, "Echo proc completed by timeout");
                break;
            }
            wait_started = kr_monotonic_ns();
            continue;
        }
        wait_started = kr_monotonic_ns();
        EchoV1Reply reply;
        if (!parse_echo_v1_reply(datagram, static_cast<size_t>(received), reply)) {
            KRNET_LOG(LEVEL_WARNING, "short echo datagram of %d bytes dropped", received);
            continue;
        }
        if (reply.type == ECHO_V1_PING)
            last_echo = kr_monotonic_ns();
        handle_reply(state, reply, from, arrived);
    }
    KRNET_LOG(LEVEL_DEBUG, "Client receive thread completed");
}

bool listed(const krnet_echo_server& server) { return server.host[0] != '\0'; }

// Sends one datagram to a server; false after a failed send.
bool send_to(Network& network, const sockaddr_in& address, const std::vector<uint8_t>& packet)
{
    network.set_remote(address);
    return network.send(packet.data(), packet.size()) == static_cast<int>(packet.size());
}

}  // namespace

int run_echo_v1(krnet_echo_server* servers, int count, const krnet_abort_flag* abort, const EchoV1Timing& timing)
{
    if (count < 0 || (count > 0 && !servers)) {
        KRNET_LOG(LEVEL_ERROR, "invalid server list");
        return -1;
    }
    std::unique_ptr<Network> network = Network::create(Protocol::Udp, abort);
    if (!network) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_create failed");
        return -1;
    }
    BindAddress any;
    if (network->bind(any) != 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_bind failed");
        return -1;
    }

    for (int i = 0; i < count; ++i) {
        krnet_echo_server& server = servers[i];
        server.host[sizeof server.host - 1] = '\0';
        server.sent = server.received = server.lost = 0;
        server.ping_sum = 0;
        server.average = KRNET_ECHO_NO_AVERAGE;
        server.tested = server.start_answered = server.completion_answered = 0;
    }
    EchoClientState state{servers, count, {}, network.get(), timing};
    // Every address is resolved before the receive thread starts, so that the thread reads
    // them without a lock; a server that does not resolve ends the test before any ping. A
    // record without a host is an entry the caller could not fill: it stays untested instead
    // of ending the test for every other server.
    for (int i = 0; i < count; ++i) {
        if (!listed(servers[i])) {
            state.addresses.push_back(sockaddr_in{});
            continue;
        }
        if (network->set_address(servers[i].host, servers[i].port) != 0) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_set_address failed");
            return -1;
        }
        state.addresses.push_back(network->remote_address());
    }

    std::thread receiver;
    try {
        receiver = std::thread([&state] {
            pthread_setname_np(pthread_self(), "KRNet Echo Clie");  // OS names hold 15 characters
            receive_echoes(state);
        });
    } catch (const std::system_error& error) {
        KRNET_LOG(LEVEL_ERROR, "Thread error: %s", error.what());
        return -1;
    }

    for (int i = 0; i < count; ++i) {
        if (!listed(servers[i]))
            continue;
        if (!send_to(*network, state.addresses[i], build_echo_v1_start(static_cast<uint32_t>(i)))) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_send(start) failed with");
            break;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (!listed(servers[i]))
            continue;
        network->set_remote(state.addresses[i]);
        for (uint32_t ping = 0; ping < kPingsPerServer; ++ping) {
            KRNET_LOG(LEVEL_HI_DEBUG, "-- sending echo packet: [%02d - %02u]", i, ping);
            const std::vector<uint8_t> packet = build_echo_v1_ping(static_cast<uint32_t>(i), ping, kr_time_get());
            if (network->send(packet.data(), packet.size()) != static_cast<int>(packet.size())) {
                KRNET_LOG(LEVEL_ERROR, "kr_network_send(ping) failed");
                break;
            }
            ++servers[i].sent;
            state.pings_sent.fetch_add(1);
        }
    }
    state.all_sent.store(true);
    receiver.join();

    for (int i = 0; i < count; ++i) {
        krnet_echo_server& server = servers[i];
        server.tested = server.sent > 0 ? 1 : 0;
        // Duplicated echoes can outnumber the pings; the loss is then none, not a wrap.
        server.lost = server.sent > server.received ? static_cast<uint16_t>(server.sent - server.received) : 0;
        server.average = server.received > 0 ? static_cast<uint32_t>(server.ping_sum / server.received)
                                             : KRNET_ECHO_NO_AVERAGE;
    }
    for (int i = 0; i < count; ++i) {
        if (!listed(servers[i]))
            continue;
        if (!send_to(*network, state.addresses[i], build_echo_v1_completed(static_cast<uint32_t>(i), servers[i]))) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_send(completed) failed");
            break;
        }
    }
    return 0;
}

}  // namespace krnet

int krnet_run_test_echo_client(krnet_echo_server* servers, int count, const krnet_abort_flag* abort)
{
    return krnet::run_echo_v1(servers, count, abort, krnet::EchoV1Timing{});
}

int krnet_test_echo_print_result(const krnet_echo_server* servers, int count, const char* origin)
{
    using krnet::LEVEL_INFO;
    std::string header = "\n=== Test results";
    if (origin)
        header += std::string(" from ") + origin;
    header += " ===\n";
    KRNET_LOG(LEVEL_INFO, "%s", header.c_str());
    for (int i = 0; servers && i < count; ++i) {
        const krnet_echo_server& s = servers[i];
        if (!s.tested) {
            KRNET_LOG(LEVEL_INFO, "Server %s:%u with id:%" PRId64 " has not been tested\n", s.host, s.port, s.server_id);
            continue;
        }
        const double average = s.average == KRNET_ECHO_NO_AVERAGE ? -1.0 : static_cast<double>(s.average) / 1e6;
        KRNET_LOG(LEVEL_INFO,
                  "\n    Test result for server %s:%u with id:%" PRId64 " received/send: %u/%u lost: %u\n"
                  "        average echo time: %f seconds",
                  s.host, s.port, s.server_id, s.received, s.sent, s.lost, average);
    }
    return 0;
}
