// Feeds arbitrary message sequences of a speed-test server to the speed-test session, as its
// thread hands each received frame's payload to the session's dispatch: the type word and the
// body of every message (errors, notices, the test starts with their ports and times, the
// verdict, unknown types). The input is a sequence of records of a 16-bit payload length and
// the payload. The session is connected to a loopback sink that reads and drops what it sends,
// so that its answers go out as on a real link; the bandwidth tests stay off (they would
// connect to ports the bytes choose; the network-test library has its own target). As on the
// session's thread, a failure or the verdict ends the exchange.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#include "player/behavior_exception.h"
#include "player/states/speed_test_session.h"
#include "recording_host.h"
#include "transport/transport_exception.h"
#include "transport/transport_message.h"

// Connects a session and hands it received messages (a friend of the session).
struct SpeedTestSessionFuzzAccess {
    static void connect(SpeedTestSession& session) { session.connect(); }
    // False when the exchange is over.
    static bool dispatch(SpeedTestSession& session, const TransportMessage& message)
    {
        return session.dispatch(message);
    }
};

namespace {

// A 1024-bit RSA public modulus: the session sends its key under it, and the sink never opens it.
constexpr const char* kServerModulus =
    "2xYpOOPh9CxPhO7kU5c70rJmJhU0c69D6W03UPDCXMPlKMcUj1wreeo24gEPzZ9FFbiuAugy/iV5xe4T5n6DOTgmfdUsKVSdcZ5Y/4WaS8GxGkFF"
    "R/scv/ZJrRTvmizIdC/WICwQHu/4wzq4QYbl08LxDMj6dpILxnrjxrrKHXU=";

// A loopback listener that accepts one connection after another and reads each to its end.
class Sink {
public:
    Sink()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        std::thread([this] { drain(); }).detach();
    }
    uint16_t port() const { return port_; }

private:
    void drain() const
    {
        for (;;) {
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            char bytes[4096];
            while (read(connection, bytes, sizeof bytes) > 0) {
            }
            close(connection);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Sink* const sink = new Sink;
    static RecordingHost* const host = new RecordingHost;
    // One connected session for the run, made anew only when its link failed: connecting costs
    // far more than an input, and what a session keeps between messages (the TCP result) only
    // goes into what it posts. Never destroyed at exit: the transport's workers are gone by then.
    static std::unique_ptr<SpeedTestSession>& session = *new std::unique_ptr<SpeedTestSession>;

    if (!session) {
        SpeedTestDirection direction;
        direction.host = "127.0.0.1";
        direction.port = sink->port();
        direction.server_name = "speed-test";
        direction.session_token = "token";
        SpeedTestSession::Options options;
        options.network_test_disabled = true;
        options.server_modulus = kServerModulus;
        options.now_seconds = [] { return int64_t{0}; };
        session = std::make_unique<SpeedTestSession>(*host, direction, options);
        SpeedTestSessionFuzzAccess::connect(*session);
    }
    try {
        size_t at = 0;
        while (at + 2 <= size) {
            const uint32_t length = std::min<uint32_t>(data[at] | data[at + 1] << 8, static_cast<uint32_t>(size - at - 2));
            const TransportMessage message(data + at + 2, length);
            at += 2 + length;
            if (!SpeedTestSessionFuzzAccess::dispatch(*session, message))
                break;
        }
    } catch (const BehaviorException&) {
        // The server's error or a refused message: the session reports it and ends.
    } catch (const TransportException&) {
        session.reset();  // the link failed
    }
    host->drainPosted();
    return 0;
}
