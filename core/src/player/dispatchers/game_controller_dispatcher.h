#pragma once
// The dispatcher of the game-controller link ("GC"): the last link of the chain. Its M_ERROR
// ends the session (critical). It forwards the program's log to the game controller on
// request (M_SET_LOG_LEVEL). The controller's other messages are added to its table here.
//
// Threading: the player thread, except LogForwarder, which runs on the logger's reader thread.

#include <cstdint>
#include <string>

#include "logger/logger.h"
#include "player/dispatchers/protobuf_dispatcher.h"

class GameControllerDispatcher : public ProtobufDispatcher {
public:
    GameControllerDispatcher(SessionHost* host, ProtocolLink* link, const std::string& name);
    ~GameControllerDispatcher() override;

    // Called by the game-controller link's initialisation with the control token the game
    // server handed over.
    void SetToken(int32_t token) { mToken = token; }
    int32_t token() const { return mToken; }

    // Stops the forwarding of log records; once it returns no record reaches the link any more.
    // The link calls it before it disconnects and when it goes.
    void StopLogForwarding();

private:
    void SetLogLevel(const ProtobufMessage& message);
    // The logger's forward sink: one record as M_LOG on the link, sent quietly.
    static void LogForwarder(const korvane_log_record* record);

    int32_t mToken = 0;
    bool mForwarding = false;  // player thread
};
