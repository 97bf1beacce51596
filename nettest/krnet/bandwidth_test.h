#pragma once
// The TCP and UDP bandwidth tests in both roles. A test connects (client) or listens (server)
// on a TCP control link, exchanges HELLO and SETTINGS in the "KRNS" framing, streams PAYLOAD
// messages in one direction for the set duration (over the control link for TCP, over a UDP
// socket on the same port number for UDP), exchanges REPORT records and says BYE. The program
// runs the client role in the receive direction; the server role is the service's behaviour
// (and the tests' peer).
//
// Threading: a test runs synchronously on the thread that created it and watches the caller's
// abort flag between steps and within every wait.

#include <cstdint>
#include <memory>
#include <string>

#include "krnet/kr_com.h"
#include "krnet/kr_network.h"

namespace krnet {

enum class Role : int { Client = 1, Server = 2 };
// Seen from the client.
enum class Direction : int { ClientSends = 1, ClientReceives = 2 };

constexpr uint32_t kDefaultUdpPacketSize = 1310;
constexpr uint32_t kDefaultTcpPacketSize = 100000;

// The SETTINGS payload: 56 little-endian bytes.
struct BandwidthSettings {
    Role role = Role::Client;
    Direction direction = Direction::ClientReceives;
    Protocol protocol = Protocol::Tcp;
    uint16_t port = 0;
    double rate_kbit = 0;
    double duration_seconds = 0;
    uint32_t reset = 0;  // non-zero: the sender counts its bytes from zero
    uint32_t packet_size = 0;
};
constexpr size_t kSettingsSize = 56;
void write_settings(const BandwidthSettings& settings, uint8_t out[kSettingsSize]);
// False when fewer than 56 bytes are given.
bool read_settings(const uint8_t* data, size_t size, BandwidthSettings& settings);

// The REPORT payload: three little-endian 32-bit counts.
struct BandwidthReport {
    uint32_t packets = 0;
    uint32_t errors = 0;
    uint32_t out_of_order = 0;
};
constexpr size_t kReportSize = 12;

struct BandwidthResult {
    uint16_t port = 0;
    uint32_t packet_size = 0;
    double bandwidth_kbit = 0;
    double test_seconds = 0;
    uint64_t total_bytes = 0;  // headers included
    uint32_t packets = 0;
    uint32_t errors = 0;
    uint32_t out_of_order = 0;
};

// total bytes / seconds / 128 (kbit/s of 1024 bits); 0 when no time passed.
double bandwidth_kbit(uint64_t total_bytes, double seconds);

class BandwidthTest {
public:
    struct Config {
        BandwidthSettings settings;  // role, direction, protocol, port, rate, duration, packet size
        std::string host;            // the client's server
        kr_time channel_timeout{0, 0};
        kr_time connect_timeout{0, 0};
    };

    // Validates the record and opens the control network; the server role binds it to the
    // port (0: the system chooses, see port()) and listens. abort may be null. 0 or -1.
    static int create(Config config, const krnet_abort_flag* abort, std::unique_ptr<BandwidthTest>& test);

    // The port the test uses (the server's bound port once created).
    uint16_t port() const { return config_.settings.port; }

    // Runs the role once: 0, -1 on failure, -2 when aborted; the result is filled on success.
    int run(BandwidthResult& result);

private:
    BandwidthTest(Config config, const krnet_abort_flag* abort);
    int run_client();
    int run_server();
    // The stream in each direction, shared by both roles and both protocols.
    int run_send(Channel& control, Channel& data);
    int run_recv(Channel& control, Channel* data);
    // Ends the streaming phase: -2 when aborted, else 0 with the end time taken.
    int end_stream(const char* side);
    int exchange_reports_as_server(Channel& control);
    bool aborted() const { return abort_->load() != 0; }
    bool i_send() const;

    Config config_;
    krnet_abort_flag own_abort_{0};
    const krnet_abort_flag* abort_;
    std::unique_ptr<Network> control_network_;
    BandwidthResult result_;
    kr_time start_{0, 0};
    kr_time end_{0, 0};
};

}  // namespace krnet
