#pragma once
// The dispatcher of the game-controller link ("GC"): the last link of the chain, to the service
// process next to the running game. Once it has accepted the client, the controller reports the
// remaining play and demo time, subscription and payment events, tells the client to reconnect
// or drop its media streams, ends the session (exit, time-out, another client took over) and can
// ask for the client's log. Its M_ERROR ends the session (critical).
//
// Each message becomes a Player call (SessionHost, GameControllerHost), a requested next state,
// a thread message in the Player's pool or a critical session error.
//
// Threading: the player thread (the owning link's Process), except two pieces: the input-stream
// reconnect runs on a thread of its own ("Reconnect input stream"), and LogForwarder runs on the
// logger's reader thread. Reconnect threads run one after another: each first waits for the one
// before it, so the step thread never waits; the destructor waits for the last. A reconnect that
// fails, or whose thread cannot start, ends the session through the player thread's pool; it
// never ends the program.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "logger/logger.h"
#include "player/dispatchers/protobuf_dispatcher.h"
#include "player/player_error.h"
#include "player/player_message_id.h"

namespace jx::network::protocol::sc {
class DemoPlayEnd;
class SubscriptionPartOfDayEnd;
}  // namespace jx::network::protocol::sc

class GameControllerHost;

class GameControllerDispatcher : public ProtobufDispatcher {
public:
    // A remaining time up to this many seconds shows the remaining-time badge.
    static constexpr int32_t kRemainingTimeBadgeSeconds = 3600;

    GameControllerDispatcher(SessionHost* host, ProtocolLink* link, const std::string& name);
    // Stops the log forwarding and waits for the reconnect threads.
    ~GameControllerDispatcher() override;

    // Called by the game-controller link's initialisation with the control token the game
    // server handed over.
    void SetToken(int32_t token) { mToken = token; }
    int32_t token() const { return mToken; }

    // Stops the forwarding of log records; once it returns no record reaches the link any more.
    // The link calls it before it disconnects, when it fails and when it goes.
    void StopLogForwarding();
    bool isForwardingLog() const { return mForwarding; }

    // M_UNSUPPORTED: a refused report of a broken input stream ends the session while a
    // reconnect is pending, since nothing else would end the wait for the stream.
    void Unsupported(const ProtobufMessage& message) override;

protected:
    // Starts a reconnect thread running body; throws std::system_error when it cannot.
    virtual std::thread StartReconnectThread(std::function<void()> body) { return std::thread(std::move(body)); }

private:
    void SendCapabilities();
    void ReceiveCapabilities(const ProtobufMessage& message);
    void SendToken();
    void SetLogLevel(const ProtobufMessage& message);
    // The logger's forward sink: one record as M_LOG on the link, sent quietly.
    static void LogForwarder(const korvane_log_record* record);

    void DemoPlayEnd(const ProtobufMessage& message);
    void SubscriptionPartOfDayExpired(const ProtobufMessage& message);
    void TrialTimeFinished(const ProtobufMessage& message);
    // A critical session error whose title the GUI supplies.
    void EndSession(const char* text, PlayerError code);
    void ExitGame();
    void OpenURL(const ProtobufMessage& message);
    void LeftDemoTime(const ProtobufMessage& message);
    void LeftGameTime(const ProtobufMessage& message);
    void DisconnectStreams();
    void ReconnectStreams(const ProtobufMessage& message);
    void ReconnectInputStream(const ProtobufMessage& message);
    // On the reconnect thread: waits for the previous reconnect, then reconnects the input link.
    void ReconnectInputStreamProc(std::thread& previous, const std::string& host, uint16_t port, int32_t token);
    // Any thread: a reconnect that did not happen ends the session (critical, posted).
    void ReportReconnectFailure(const std::string& title, const std::string& text, PlayerError code);
    void GameDisableTimer();
    // SC_SUBSCRIPTION_LIMIT_TIME_LEFT and SC_SUBSCRIPTION_PART_OF_DAY_LEFT.
    void ApplyTimeLeft(int64_t time_left_seconds, const std::string* notify_text);
    void SubscriptionExpired(const ProtobufMessage& message);
    void SubscriptionPaymentFailed(const ProtobufMessage& message);

    // The next state for a service notice: the message parsed and handed over.
    template <class Notice>
    void ShowServiceNotice(const ProtobufMessage& message);
    // Posts a copy of the received message under the id.
    template <class Notice>
    void PostServerMessage(PlayerMessageId id, const ProtobufMessage& message);

    GameControllerHost& controllerHost() const;

    int32_t mToken = 0;
    // Set while a stream reconnect the controller ordered is pending; read when the controller
    // refuses CS_INPUT_STREAM_DISCONNECTED.
    bool mReconnecting = false;
    bool mForwarding = false;  // player thread
    // The last reconnect thread; each one joins its predecessor before it starts.
    std::thread mReconnectThread;
    // Kept for the error screen, which shows their texts and picture; replaced by the next one.
    std::shared_ptr<const jx::network::protocol::sc::DemoPlayEnd> mDemoPlayEnd;
    std::shared_ptr<const jx::network::protocol::sc::SubscriptionPartOfDayEnd> mPartOfDayEnd;
};
