#pragma once
// The exchange on the speed-test link that the manager directs the client to instead of a
// game: the encrypted link to the speed-test server, authentication, the TCP and UDP
// bandwidth tests when the server starts them, and the server's quality verdict. The server
// drives it; the client answers only what each message asks for, and sends a keep-alive every
// 2 s while idle.
//
// What the session learns reaches the player thread only through the Player's pool: the TCP
// bandwidth (PLAYERMSG_SPEED_TEST_RESULT), the verdict (PLAYERMSG_QUALITY_VERDICT), notices
// (PLAYERMSG_NOTIFY), loader progress (PLAYERMSG_SET_PROGRESS) and a failure (PLAYERMSG_ERROR,
// never critical).
//
// Threading: run() is the body of the "Speed test" thread, which alone uses the transport
// while it runs. requestStop() may be called from any thread; it ends run() promptly even
// while it waits on the socket or inside a bandwidth test. Destroy the session only after the
// thread has ended.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "krnet/krnet.h"

class SessionHost;
namespace google::protobuf {
class MessageLite;
}
class TCPNetworkTransport;
class TransportMessage;
namespace jx::network::protocol::mc {
class DirectionSpeedTest;
}

// Where the manager sends the client for its speed test.
struct SpeedTestDirection {
    std::string host;
    int32_t port = 0;
    std::string server_name;
    std::string session_token;
    int64_t connect_id = 0;
    int32_t ping = 0;  // microseconds

    static SpeedTestDirection fromMessage(const jx::network::protocol::mc::DirectionSpeedTest& direction);
};

class SpeedTestSession {
public:
    // The loop's idle wait for the next message; far below the keep-alive period.
    static constexpr std::chrono::milliseconds kIdleWait{10};
    // Whole seconds of the local wall clock.
    using SecondsClock = std::function<int64_t()>;

    struct Options {
        bool network_test_disabled = false;  // KR_PLAYER_DISABLE_NETTEST
        bool russian = false;                // the GUI language, sent to the server
        std::string server_modulus;          // the game server's RSA public key, Base64
        SecondsClock now_seconds;            // the system clock when empty
    };

    // Read the host's settings on the player thread before the thread starts; the session
    // itself calls only the host's any-thread operations (pool, notify).
    SpeedTestSession(SessionHost& host, SpeedTestDirection direction, Options options);
    ~SpeedTestSession();
    SpeedTestSession(const SpeedTestSession&) = delete;
    SpeedTestSession& operator=(const SpeedTestSession&) = delete;

    // The "Speed test" thread: until the verdict, a failure or a stop.
    void run();
    // Any thread.
    void requestStop();

private:
    // The fuzz target connects the session to a sink and hands it received messages, without
    // a speed-test server or the session's thread.
    friend struct SpeedTestSessionFuzzAccess;

    void connect();
    void serve();
    void sendKeepAliveWhenDue();
    // False when the exchange is over.
    bool dispatch(const TransportMessage& message);
    void send(int type, const google::protobuf::MessageLite* message = nullptr);

    void accept();
    void authSuccess();
    void tcpTestStart(const TransportMessage& message);
    void udpTestStart(const TransportMessage& message);
    // Runs one network test with the library's log routed into ours; its exceptions are
    // logged and swallowed. False when a stop aborted it.
    bool runBandwidthTest(const char* name, const std::function<void()>& test);
    void qualityVerdict(const TransportMessage& message);
    void notification(const TransportMessage& message);
    [[noreturn]] void error(const TransportMessage& message);
    [[noreturn]] void notCorrect();
    void unsupported(const TransportMessage& message);
    void undefined(const TransportMessage& message);

    bool stopRequested() const { return mStop.load() != 0; }
    void postProgress(int32_t percent, int32_t text_index);

    SessionHost& mHost;
    const SpeedTestDirection mDirection;
    const Options mOptions;
    // Set by requestStop only: the abort flag of a running bandwidth test, and the flag that
    // ends the transport's blocking connect, send or receive at once.
    krnet_abort_flag mStop{0};
    std::atomic<bool> mTransportStop{false};
    std::unique_ptr<TCPNetworkTransport> mTransport;
    int64_t mLastKeepAlive = 0;  // seconds
    float mTcpBandwidth = 0.0f;  // kbit/s, 0 until a TCP test succeeds
};
