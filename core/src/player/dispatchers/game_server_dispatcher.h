#pragma once
// The dispatcher of the game-server link ("GS"): the second link of the chain. The game server
// accepts the client (the manager link is closed then), authorises it with the session values
// of the manager's direction, measures the path with a TCP and a UDP bandwidth test that the
// client runs against it, and hands over the ports and tokens of the game controller and the
// media streams (SC_PLAY, posted to the Player as PLAYERMSG_PLAY). The client reports the end of
// each test by asking for the next step; the game server judges the results itself, the client
// only logs its own figures. Its M_ERROR shows the error screen (not critical).
//
// Threading: the player thread (the owning link's Process), except the bandwidth tests, which
// run on threads of their own ("TCP test", "UDP test") and send their next-step request on the
// same link. Destruction aborts the tests and joins their threads, so none outlives the
// dispatcher; the owning link destroys its dispatcher before it starts to go itself.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "krnet/krnet.h"
#include "player/dispatchers/protobuf_dispatcher.h"

class GameServerDispatcher : public ProtobufDispatcher {
public:
    // The session values the manager's direction carries, for the client's authorisation.
    struct SessionParams {
        int64_t connection_id = 0;
        int64_t user_id = 0;
        int64_t session_id = 0;
        std::string server_name;    // exactly 16 bytes
        std::string session_token;  // exactly 16 bytes, never logged
        std::string host;           // the target of both bandwidth tests
    };

    // How long a bandwidth test waits for the game server's test port.
    static constexpr uint32_t kConnectTimeoutSeconds = 10;

    GameServerDispatcher(SessionHost* host, ProtocolLink* link, const std::string& name);
    // Aborts the bandwidth tests in progress and waits for their threads; they send nothing more.
    ~GameServerDispatcher() override;

    // Called by the game-server link's initialisation, before it connects. The server name and
    // the session token are cut or zero-padded to 16 bytes.
    void SetSessionParams(int64_t connection_id, int64_t user_id, int64_t session_id, const std::string& server_name,
                          const std::string& session_token, const std::string& host);
    const SessionParams& sessionParams() const { return mSessionParams; }

private:
    enum class TestKind { Tcp, Udp };

    void SendCapabilities();
    void OnCapabilities(const ProtobufMessage& message);
    void SendAuth();
    void AuthSuccess();
    void TestStart(TestKind kind, const ProtobufMessage& message);
    void Play(const ProtobufMessage& message);

    // On a test thread: one test, its result logged and kept; may throw.
    void TcpTest(uint16_t port, uint32_t seconds);
    void UdpTest(uint16_t port, uint32_t seconds);
    // On a test thread: registers it with the watchdog, routes the network library's log, runs
    // the test, reports and logs an exception, then asks for the next step unless the
    // dispatcher is going.
    void RunTestThread(TestKind kind, uint16_t port, uint32_t seconds);
    void TcpUpdThreadWait();

    SessionParams mSessionParams;
    std::vector<std::thread> mTestThreads;  // player thread only
    krnet_abort_flag mAbort{0};  // set only by the destruction
    // Written by the test threads, read on the player thread once the game server has answered
    // the last request.
    std::atomic<float> mTcpBandwidth{0.0f};  // kbit/s as the library measures it
    std::atomic<float> mUdpDropRatio{0.0f};  // errors / packets of the last UDP test
};
