// The bandwidth entry points of the library: the client role in the receive direction.
#include "krnet/bandwidth_test.h"
#include "krnet/krnet.h"
#include "krnet/krnet_log.h"

namespace {

using namespace krnet;

// The result is meaningful only when code is 0; a failed run leaves it at its initial values.
struct ClientRun {
    int code;
    BandwidthResult result;
};

// Builds a receiving client's configuration, creates the test and runs it to its end on the
// calling thread. A failure to create and a failure to run both come back in code.
ClientRun run_client(Protocol protocol, const char* host, uint16_t port, uint32_t seconds, uint32_t connect_seconds,
                     double rate, const krnet_abort_flag* abort)
{
    BandwidthTest::Config config;
    config.settings.role = Role::Client;
    config.settings.direction = Direction::ClientReceives;
    config.settings.protocol = protocol;
    config.settings.port = port;
    config.settings.rate_kbit = rate;
    config.settings.duration_seconds = seconds;
    // A std::string cannot be built from a null pointer, so a null host becomes an empty one.
    config.host = host ? host : "";
    // The test length also serves as the channel timeout, separate from the time allowed for
    // connecting.
    config.channel_timeout = kr_time{seconds, 0};
    config.connect_timeout = kr_time{connect_seconds, 0};

    std::unique_ptr<BandwidthTest> test;
    const int created = BandwidthTest::create(std::move(config), abort, test);
    if (created != 0) {
        KRNET_LOG(LEVEL_ERROR, "krnet_test_client_%s_by_time failed with code [%d]!",
                  protocol == Protocol::Tcp ? "tcp" : "udp", created);
        return {created, {}};
    }
    KRNET_LOG(LEVEL_DEBUG, "starting with port %u", port);
    ClientRun run{0, {}};
    run.code = test->run(run.result);
    if (run.code != 0) {
        KRNET_LOG(LEVEL_ERROR, "krnet_test_run failed with code [%d]!", run.code);
        return run;
    }
    KRNET_LOG(LEVEL_DEBUG, "completed!");
    return run;
}

}  // namespace

int krnet_run_test_tcp_client(const char* host, uint16_t port, uint32_t seconds, uint32_t connect_timeout_seconds,
                              double* bandwidth, const krnet_abort_flag* abort)
{
    const ClientRun run = run_client(Protocol::Tcp, host, port, seconds, connect_timeout_seconds, 0, abort);
    // On failure the caller's output is left untouched. On success a null output pointer simply
    // means the value is not wanted.
    if (run.code != 0)
        return run.code;
    if (bandwidth)
        *bandwidth = run.result.bandwidth_kbit;
    KRNET_LOG(LEVEL_DEBUG, "finished!");
    return 0;
}

int krnet_run_test_udp_client(const char* host, uint16_t port, uint32_t seconds, uint32_t connect_timeout_seconds,
                              double rate, uint32_t* packets, uint32_t* errors, uint32_t* out_of_order,
                              const krnet_abort_flag* abort)
{
    // The three counts come from the server's closing report, which replaces the client's own. As
    // the server is the sender here, packets is the number it sent, not the number that arrived.
    const ClientRun run = run_client(Protocol::Udp, host, port, seconds, connect_timeout_seconds, rate, abort);
    if (run.code != 0)
        return run.code;
    if (packets)
        *packets = run.result.packets;
    if (errors)
        *errors = run.result.errors;
    if (out_of_order)
        *out_of_order = run.result.out_of_order;
    KRNET_LOG(LEVEL_DEBUG, "finished!");
    return 0;
}
