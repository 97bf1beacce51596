/*
 * Measures bandwidth between a client and a server that follow the same script over a TCP control
 * link: hello, settings, BEGIN, the payload stream, END, reports, BYE. TCP payload shares the
 * control link, while UDP payload gets a network and channel of its own. create() validates the
 * configuration and opens the server's port, then run() plays one role and hands the stream to
 * run_send or run_recv. Those two fill result_, start_ and end_, from which run() derives the
 * figures. The steps of the two roles mirror each other, so a change of order on one side needs
 * the same change on the other.
 */
#include "krnet/bandwidth_test.h"

#include <algorithm>

#include "common/byte_cursor.h"
#include "krnet/krnet_log.h"
#include "krnet/pacer.h"

namespace krnet {

namespace {

// The peer's greeting is only logged, not compared with these texts; the message type is what has
// to match.
constexpr const char* kClientHello = "client connection request";
constexpr const char* kServerHello = "client connection accepted";

// What the sending side lost: its own count minus what the receiver counted, never below 0 (a
// receiver may count more than was sent when a peer misreports).
uint32_t lost_packets(uint32_t sent, uint32_t received) { return sent > received ? sent - received : 0; }

// All or nothing: a payload too short for the three counts yields a default report rather than a
// partly filled one.
BandwidthReport read_report(const uint8_t* data, size_t size)
{
    ByteReader reader(data, size);
    BandwidthReport report;
    report.packets = reader.u32le();
    report.errors = reader.u32le();
    report.out_of_order = reader.u32le();
    return reader.ok() ? report : BandwidthReport{};
}

// Three 32-bit counts, 12 bytes in all, in the order in which read_report takes them.
int say_report(Channel& channel, const BandwidthReport& report)
{
    uint8_t bytes[kReportSize];
    ByteWriter writer(bytes, sizeof bytes);
    writer.u32le(report.packets);
    writer.u32le(report.errors);
    writer.u32le(report.out_of_order);
    return channel.say_data(KR_MSG_TYPE_REPORT, bytes, sizeof bytes);
}

int say_settings(Channel& channel, const BandwidthSettings& settings)
{
    uint8_t bytes[kSettingsSize];
    write_settings(settings, bytes);
    return channel.say_data(KR_MSG_TYPE_SETTINGS, bytes, sizeof bytes);
}

// The heard payload as text, cut at its end when the peer sent no NUL.
std::string heard_text(const Channel& channel, uint32_t length)
{
    const auto* text = reinterpret_cast<const char*>(channel.hear_payload());
    return std::string(text, std::find(text, text + length, '\0'));
}

}  // namespace

// The layout is fixed at 56 bytes and has to stay in step with read_settings. The port sits at
// offset 12, the rate at 24, the duration at 32, reset at 40 and the packet size at 44; the gaps
// are written as zeros.
void write_settings(const BandwidthSettings& settings, uint8_t out[kSettingsSize])
{
    ByteWriter writer(out, kSettingsSize);
    writer.u32le(static_cast<uint32_t>(settings.role));
    writer.u32le(static_cast<uint32_t>(settings.direction));
    writer.u32le(static_cast<uint32_t>(settings.protocol));
    writer.u16le(settings.port);
    writer.u16le(0);
    writer.u32le(0);
    writer.u32le(0);
    writer.f64le(settings.rate_kbit);
    writer.f64le(settings.duration_seconds);
    writer.u32le(settings.reset);
    writer.u32le(settings.packet_size);
    writer.u64le(0);
}

// The fields are assigned while reading and the reader is checked only at the end, so settings is
// changed even when the answer is false.
bool read_settings(const uint8_t* data, size_t size, BandwidthSettings& settings)
{
    ByteReader reader(data, size);
    settings.role = static_cast<Role>(reader.u32le());
    settings.direction = static_cast<Direction>(reader.u32le());
    settings.protocol = static_cast<Protocol>(reader.u32le());
    settings.port = reader.u16le();
    // Skips the zeros that write_settings puts after the port: 2 + 4 + 4 bytes.
    reader.bytes(10);
    settings.rate_kbit = reader.f64le();
    settings.duration_seconds = reader.f64le();
    settings.reset = reader.u32le();
    settings.packet_size = reader.u32le();
    reader.bytes(8);
    return reader.ok();
}

// Dividing by 128 is times 8 bits over 1024, so a kbit is 1024 bits here: 1280000 bytes in 10
// seconds give 128000 bytes per second, or 1000 kbit/s. A time of zero or less gives 0 instead of
// a division by zero.
double bandwidth_kbit(uint64_t total_bytes, double seconds)
{
    return seconds > 0 ? static_cast<double>(total_bytes) / seconds / 128.0 : 0.0;
}

// Without a caller's flag the test points at its own, so abort_ is never null. A caller's flag is
// not copied and has to outlive the test.
BandwidthTest::BandwidthTest(Config config, const krnet_abort_flag* abort)
    : config_(std::move(config)), abort_(abort ? abort : &own_abort_)
{
}

// Returns 0 with the new test in the output pointer, or -1 with that pointer untouched.
int BandwidthTest::create(Config config, const krnet_abort_flag* abort, std::unique_ptr<BandwidthTest>& test)
{
    BandwidthSettings& s = config.settings;
    if (s.role != Role::Client && s.role != Role::Server) {
        KRNET_LOG(LEVEL_ERROR, "unknown mode");
        return -1;
    }
    // Only a client needs a port in advance. A server may pass 0 and takes over the port found in
    // the bind address below.
    if (s.role == Role::Client && s.port == 0) {
        KRNET_LOG(LEVEL_ERROR, "port must not be zero");
        return -1;
    }
    if (s.protocol != Protocol::Udp && s.protocol != Protocol::Tcp) {
        KRNET_LOG(LEVEL_ERROR, "unknown protocol");
        return -1;
    }
    if (s.direction != Direction::ClientSends && s.direction != Direction::ClientReceives) {
        KRNET_LOG(LEVEL_ERROR, "unknown direction");
        return -1;
    }
    // A size of 0 asks for the protocol's default. It is filled in before the limit check, so the
    // default goes through the same check as a given size.
    if (s.packet_size == 0)
        s.packet_size = s.protocol == Protocol::Udp ? kDefaultUdpPacketSize : kDefaultTcpPacketSize;
    if (s.packet_size > kKrnsMaxPayload) {
        KRNET_LOG(LEVEL_ERROR, "packet size [%u] is above the limit [%u]", s.packet_size, kKrnsMaxPayload);
        return -1;
    }
    std::unique_ptr<BandwidthTest> created(new BandwidthTest(std::move(config), abort));
    created->control_network_ = Network::create(Protocol::Tcp, created->abort_);
    if (!created->control_network_) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_create failed with code [%d]", -1);
        return -1;
    }
    if (s.role == Role::Server) {
        BindAddress address{created->config_.settings.port, ""};
        if (created->control_network_->bind(address) != 0) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_bind failed with code [%d]", -1);
            return -1;
        }
        KRNET_LOG(LEVEL_DEBUG, "kr_network_bind success");
        // Everything later reads the port from config_: run() reports it and the UDP listener
        // binds to it, so the value after binding has to be stored back.
        created->config_.settings.port = address.port;
        // Listening from creation on, so that a client started as soon as the test exists finds
        // the port open even before run() is reached on the server's thread.
        if (created->control_network_->listen(1) != 0) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_listen failed with error code [%d]", -1);
            return -1;
        }
    }
    test = std::move(created);
    return 0;
}

// Both ends name the direction from the client's point of view, so the server inverts it. With
// ClientReceives the client gets false and the server true. The two ends have to be configured
// with the same direction, or both would send or both would wait.
bool BandwidthTest::i_send() const
{
    const bool client_sends = config_.settings.direction == Direction::ClientSends;
    return config_.settings.role == Role::Client ? client_sends : !client_sends;
}

// The figures are gathered in result_ and copied out only on success; after an error the caller's
// result is unchanged.
int BandwidthTest::run(BandwidthResult& result)
{
    result_ = BandwidthResult{};
    result_.port = config_.settings.port;
    result_.packet_size = config_.settings.packet_size;
    const bool client = config_.settings.role == Role::Client;
    const int code = client ? run_client() : run_server();
    if (code != 0)
        return code;

    // The time spans the payload stream alone: start_ is taken after the BEGIN exchange and end_
    // before the END exchange, so connecting and reporting do not lower the bandwidth.
    result_.test_seconds = kr_time_diff_sec(end_, start_);
    result_.bandwidth_kbit = bandwidth_kbit(result_.total_bytes, result_.test_seconds);
    KRNET_LOG(LEVEL_INFO, "TEST TIME IS   %f sec", result_.test_seconds);
    KRNET_LOG(LEVEL_INFO, "TOTAL SIZE     %llu bytes", static_cast<unsigned long long>(result_.total_bytes));
    if (client)
        KRNET_LOG(LEVEL_INFO, "TOTAL SENT     %u packets", result_.packets);
    else
        KRNET_LOG(LEVEL_INFO, "TOTAL RECEIVED %u packets", result_.packets);
    KRNET_LOG(LEVEL_INFO, "TOTAL ERRORs   %u packets", result_.errors);
    KRNET_LOG(LEVEL_INFO, "TOTAL UNORDER  %u packets", result_.out_of_order);
    KRNET_LOG(LEVEL_INFO, "BANDWIDTH IS   %f kbit/s", result_.bandwidth_kbit);
    result = result_;
    return 0;
}

// In each exchange the client speaks first and then waits for the answer, except for BEGIN and
// END, where the sending side of the stream leads. Returns 0, the failing step's negative code, or
// -2 after an abort.
int BandwidthTest::run_client()
{
    const BandwidthSettings& settings = config_.settings;
    const bool udp = settings.protocol == Protocol::Udp;
    // Each step's code; the abort flag is looked at after every step.
    auto failed = [this](int code, const char* text) {
        // Only negative codes are failures. A positive one, such as the byte count from say, is
        // turned into 0, so the surrounding if lets the run continue.
        if (code < 0) {
            KRNET_LOG(LEVEL_ERROR, "%s", text);
            return code;
        }
        if (aborted()) {
            KRNET_LOG(LEVEL_ERROR, "test aborted");
            return -2;
        }
        return 0;
    };

    KRNET_LOG(LEVEL_DEBUG, "connecting control link");
    if (int code = failed(control_network_->connect(config_.host.c_str(), settings.port, config_.connect_timeout),
                          "kr_network_connect failed"))
        return code;
    std::unique_ptr<Channel> control = Channel::create(control_network_.get(), config_.channel_timeout);
    // Creation reports failure by a null pointer, which is translated into a code so that the same
    // check, abort flag included, covers it.
    if (int code = failed(control ? 0 : -1, "kr_com_create failed"))
        return code;

    uint32_t length = 0;
    KRNET_LOG(LEVEL_DEBUG, "saying hello");
    if (int code = failed(control->say_text(KR_MSG_TYPE_HELLO, kClientHello), "kr_com_say failed"))
        return code;
    if (int code = failed(control->hear(KR_MSG_TYPE_HELLO, &length), "kr_com_hear failed"))
        return code;
    KRNET_LOG(LEVEL_DEBUG, "received hello request: [%s]", heard_text(*control, length).c_str());

    KRNET_LOG(LEVEL_DEBUG, "exchanging settings");
    if (int code = failed(say_settings(*control, settings), "kr_com_say_data failed"))
        return code;
    if (int code = failed(control->hear(KR_MSG_TYPE_SETTINGS, &length), "kr_com_hear failed"))
        return code;
    // The server's settings are only logged; the test goes on with the client's own configuration.
    BandwidthSettings server_settings;
    read_settings(control->hear_payload(), length, server_settings);
    KRNET_LOG(LEVEL_DEBUG, "received msg: server's settings len is [%u]", server_settings.packet_size);

    // The channel works on a raw pointer to the network, so the network is declared first and
    // thereby destroyed last.
    std::unique_ptr<Network> data_network;
    std::unique_ptr<Channel> data;
    if (udp) {
        data_network = Network::create(Protocol::Udp, abort_);
        if (int code = failed(data_network ? 0 : -1, "kr_network_create test network failed"))
            return code;
        if (int code = failed(data_network->connect(config_.host.c_str(), settings.port, config_.connect_timeout),
                              "kr_network_connect test network connect failed"))
            return code;
        data = Channel::create(data_network.get(), config_.channel_timeout);
        if (int code = failed(data ? 0 : -1, "kr_com_create test communication failed"))
            return code;
    }
    Channel& stream = udp ? *data : *control;

    // For TCP the receiver gets null instead of the stream, since the control channel already
    // carries the payload and must not be listened to twice.
    const int stream_code = i_send() ? run_send(*control, stream) : run_recv(*control, udp ? data.get() : nullptr);
    if (int code = failed(stream_code, "test failed"))
        return code;

    KRNET_LOG(LEVEL_DEBUG, "test->result->report_local.cnt_packet_out_of_order [%d]", static_cast<int>(result_.out_of_order));
    // The client leaves the error count at 0, because only the server, once it holds both counts,
    // can work out the loss.
    if (int code = failed(say_report(*control, BandwidthReport{result_.packets, 0, result_.out_of_order}),
                          "kr_com_say_data KR_MSG_TYPE_REPORT failed"))
        return code;
    if (int code = failed(control->hear(KR_MSG_TYPE_REPORT, &length), "kr_com_hear KR_MSG_TYPE_REPORT failed"))
        return code;
    KRNET_LOG(LEVEL_DEBUG, "received msg: server report");
    // The server's counts replace the local ones; the byte count stays the client's own.
    const BandwidthReport server = read_report(control->hear_payload(), length);
    result_.packets = server.packets;
    result_.errors = server.errors;
    result_.out_of_order = server.out_of_order;

    if (int code = failed(control->say(KR_MSG_TYPE_BYE, 0), "kr_com_say KR_MSG_TYPE_BYE failed"))
        return code;
    if (int code = failed(control->hear(KR_MSG_TYPE_BYE, &length), "kr_com_say kr_com_hear failed"))
        return code;
    KRNET_LOG(LEVEL_DEBUG, "received msg: server says goodbye! is udp = %d", udp ? 1 : 0);
    return 0;
}

// Plays the other half of run_client: it hears each message before answering it, up to the closing
// BYE. An accept or stream failure passes on its own code; the remaining failures return -1.
int BandwidthTest::run_server()
{
    const BandwidthSettings& settings = config_.settings;
    const bool udp = settings.protocol == Protocol::Udp;
    std::unique_ptr<Network> client_network;
    // The listening network stays in control_network_, while the accepted connection lives in a
    // local and closes when this run ends.
    const int accepted = control_network_->accept(config_.channel_timeout, client_network);
    if (accepted != 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_accept failed with error code [%d]", accepted);
        return accepted;
    }
    KRNET_LOG(LEVEL_INFO, "kr_network_accept client connected [%d]", client_network->fd());
    std::unique_ptr<Channel> control = Channel::create(client_network.get(), config_.channel_timeout);
    if (!control)
        return -1;

    uint32_t length = 0;
    if (control->hear(KR_MSG_TYPE_HELLO, &length) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_hear failed");
        return -1;
    }
    KRNET_LOG(LEVEL_INFO, "received hello request: [%s]", heard_text(*control, length).c_str());
    if (control->say_text(KR_MSG_TYPE_HELLO, kServerHello) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_say failed");
        return -1;
    }
    if (control->hear(KR_MSG_TYPE_SETTINGS, &length) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_hear failed");
        return -1;
    }
    BandwidthSettings client_settings;
    // The client's settings are read for the log only; direction, protocol and packet size come
    // from the server's own configuration.
    read_settings(control->hear_payload(), length, client_settings);
    KRNET_LOG(LEVEL_DEBUG, "received msg: client's settings len is [%u]", client_settings.packet_size);

    // The UDP socket is bound before the SETTINGS answer goes out: the client sends its
    // connection word as soon as it has the answer, and a word sent to an unbound port is lost.
    std::unique_ptr<Network> udp_listener;
    if (udp) {
        udp_listener = Network::create(Protocol::Udp, abort_);
        if (!udp_listener) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_create test network failed");
            return -1;
        }
        // UDP uses the same port number as the TCP control link, so the client needs to know just
        // one.
        BindAddress address{settings.port, ""};
        if (udp_listener->bind(address) != 0 || udp_listener->listen(1) != 0) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_bind failed with code [%d]", -1);
            return -1;
        }
    }
    if (say_settings(*control, settings) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_say_data failed");
        return -1;
    }

    std::unique_ptr<Network> data_network;
    std::unique_ptr<Channel> data;
    if (udp) {
        const int word = udp_listener->accept(config_.channel_timeout, data_network);
        if (word != 0) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_connect test network accept failed");
            return word;
        }
        data = Channel::create(data_network.get(), config_.channel_timeout);
        if (!data) {
            KRNET_LOG(LEVEL_ERROR, "kr_com_create test communication failed");
            return -1;
        }
        udp_listener.reset();  // the accepted network keeps the shared socket
    }

    // In a TCP test data is still null here, which tells run_recv to listen on the control channel
    // alone.
    const int stream_code = i_send() ? run_send(*control, udp ? *data : *control) : run_recv(*control, data.get());
    if (stream_code != 0) {
        KRNET_LOG(LEVEL_ERROR, "test failed");
        return stream_code;
    }
    if (exchange_reports_as_server(*control) != 0)
        return -1;
    if (control->hear(KR_MSG_TYPE_BYE, &length) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_hear KR_MSG_TYPE_BYE failed");
        return -1;
    }
    KRNET_LOG(LEVEL_DEBUG, "received msg: client says goodbye");
    if (control->say(KR_MSG_TYPE_BYE, 0) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_say KR_MSG_TYPE_BYE failed");
        return -1;
    }
    return 0;
}

// Waits for the client's report before answering, since the loss needs both counts. If the server
// sent 1000 packets and the client counted 990, lost is 10 and the answer carries 1000 and 10.
// Should the receiver claim more than was sent, the loss is 0.
int BandwidthTest::exchange_reports_as_server(Channel& control)
{
    uint32_t length = 0;
    if (control.hear(KR_MSG_TYPE_REPORT, &length) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_hear KR_MSG_TYPE_REPORT failed");
        return -1;
    }
    const BandwidthReport client = read_report(control.hear_payload(), length);
    KRNET_LOG(LEVEL_DEBUG, "received msg: server's settings len is [%u]", client.packets);
    // The losses are what the sending side sent minus what the receiving side counted.
    const uint32_t lost =
        i_send() ? lost_packets(result_.packets, client.packets) : lost_packets(client.packets, result_.packets);
    result_.errors = lost;
    result_.out_of_order = client.out_of_order;
    KRNET_LOG(LEVEL_DEBUG, "received msg: client report");
    if (say_report(control, BandwidthReport{result_.packets, lost, client.out_of_order}) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_say KR_MSG_TYPE_REPORT failed");
        return -1;
    }
    return 0;
}

// Closes the timed part for both stream directions. The abort flag is checked first, so an aborted
// stream returns -2 and leaves end_ as it was.
int BandwidthTest::end_stream(const char* side)
{
    if (aborted()) {
        KRNET_LOG(LEVEL_INFO, "test aborted");
        return -2;
    }
    end_ = kr_time_get();
    // The whole and the remainder are printed around a dot, the latter padded to six digits:
    // 10000250 microseconds show as 10.000250.
    const int64_t took_us = kr_time_diff_usec(end_, start_);
    KRNET_LOG(LEVEL_DEBUG, "%s test completed in %d.%06d", side, static_cast<int>(took_us / 1000000),
              static_cast<int>(took_us % 1000000));
    return 0;
}

// The sending half, used by whichever role sends. It says BEGIN and waits for the echo, so the
// receiver is known to be ready before the first payload leaves; control and data are the same
// channel in a TCP test.
int BandwidthTest::run_send(Channel& control, Channel& data)
{
    uint32_t length = 0;
    if (control.say(KR_MSG_TYPE_BEGIN, 0) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_say failed");
        return -1;
    }
    if (const int heard = control.hear(KR_MSG_TYPE_BEGIN, &length); heard < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_recv failed with code [%d]", heard);
        return heard;
    }
    KRNET_LOG(LEVEL_DEBUG, "received msg: server is ready");
    if (config_.settings.reset)
        result_.total_bytes = 0;

    const uint32_t packet_size = config_.settings.packet_size;
    const auto duration_ns = static_cast<int64_t>(config_.settings.duration_seconds * 1e9);
    // The pacer is given the size with the message header, so the configured rate covers headers
    // as well as payload. The schedule starts at the clock value read here, after the handshake.
    const Pacer pacer(config_.settings.rate_kbit, packet_size + static_cast<uint32_t>(kKrnsHeaderSize), duration_ns,
                      kr_monotonic_ns());
    start_ = kr_time_get();
    const auto send_payload = [&] {
        const int sent = data.say(KR_MSG_TYPE_PAYLOAD, packet_size);
        // Packets and bytes are counted only for a message that went out; zero or a negative code
        // leaves both as they were and is passed to send_paced.
        if (sent > 0) {
            ++result_.packets;
            result_.total_bytes += static_cast<uint64_t>(sent);
        }
        return sent;
    };
    const PacedStreamHost host{kr_monotonic_ns, kr_usleep, [this] { return aborted(); }};
    if (const int failed = send_paced(pacer, send_payload, host); failed < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_say failed");
        return failed;
    }
    // An abort during the stream is caught here, and the END exchange is then skipped.
    if (end_stream("client") != 0)
        return -2;

    // END travels on the control link. In TCP it follows the last payload in order; in UDP it can
    // overtake datagrams still on their way, which the receiver then no longer counts and the
    // reports show as lost.
    if (control.say(KR_MSG_TYPE_END, 0) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_say KR_MSG_TYPE_END failed");
        return -1;
    }
    if (control.hear(KR_MSG_TYPE_END, &length) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_hear KR_MSG_TYPE_END failed");
        return -1;
    }
    KRNET_LOG(LEVEL_DEBUG, "received msg: server test completed");
    return 0;
}

// The receiving half, used by whichever role receives; data is null when the payload comes over
// the control channel. Answering BEGIN is what releases the sender.
int BandwidthTest::run_recv(Channel& control, Channel* data)
{
    uint32_t length = 0;
    if (control.hear(KR_MSG_TYPE_BEGIN, &length) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_hear failed KR_MSG_TYPE_BEGIN");
        return -1;
    }
    if (control.say(KR_MSG_TYPE_BEGIN, 0) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_say failed KR_MSG_TYPE_BEGIN");
        return -1;
    }
    KRNET_LOG(LEVEL_DEBUG, "received msg: client is ready");

    // The control channel is in the set even for UDP, because the sender's END arrives there and
    // ends the loop.
    Channel* const receive_set[] = {&control, data};
    const size_t set_size = data ? 2 : 1;
    // Each wait for a message may last as long as the whole test. A wait that runs out ends the
    // loop without being an error in itself.
    const kr_time wait = kr_time_from_double(config_.settings.duration_seconds);
    start_ = kr_time_get();
    // Holds the highest sequence so far, not the last one. For 1, 2, 4, 3, 5 only the 3 counts as
    // out of order and the mark stays at 4; a repeated number is not below the mark and does not
    // count.
    uint16_t highest_sequence = 0;
    uint16_t last_type = 0;
    for (;;) {
        size_t delivered = 0;
        const int received = coms_hear(receive_set, set_size, 0, &length, wait, &delivered);
        if (received == 0) {
            KRNET_LOG(LEVEL_INFO, "test communication timeout");
            break;
        }
        // This has to come before the general error check, or an abort would be logged and
        // returned as a failed receive.
        if (received == -2 || aborted())
            break;
        if (received < 0) {
            KRNET_LOG(LEVEL_ERROR, "kr_coms_hear_any failed");
            return received;
        }
        const KrnsHeader& heard = receive_set[delivered]->heard();
        last_type = heard.type;
        // Anything but payload ends the stream, normally END; its type is kept in last_type for
        // the check after the loop.
        if (heard.type != KR_MSG_TYPE_PAYLOAD)
            break;
        // Once the 16-bit sequence has wrapped, every later message counts as out of order.
        if (heard.sequence < highest_sequence)
            ++result_.out_of_order;
        else
            highest_sequence = heard.sequence;
        ++result_.packets;
        result_.total_bytes += static_cast<uint64_t>(received);
        if (aborted())
            break;
    }
    if (end_stream("server") != 0)
        return -2;

    // If the loop itself took the END message, waiting for another would only run into the
    // timeout. After a loop that ended by timeout, END is still awaited here.
    if (last_type != KR_MSG_TYPE_END && control.hear(KR_MSG_TYPE_END, &length) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_hear KR_MSG_TYPE_END failed");
        return -1;
    }
    // The echo tells the sender that counting is over, so both sides go on to the reports
    // together.
    if (control.say(KR_MSG_TYPE_END, 0) < 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_say failed");
        return -1;
    }
    KRNET_LOG(LEVEL_DEBUG, "received msg: client test completed");
    return 0;
}

}  // namespace krnet
