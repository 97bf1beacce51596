#pragma once
// The dispatcher of the game-server link ("GS"): the second link of the chain. Its M_ERROR
// shows the error screen (not critical). The game server's own messages are added to its table
// here. Player thread.

#include <cstdint>
#include <string>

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
        std::string host;
    };

    GameServerDispatcher(SessionHost* host, ProtocolLink* link, const std::string& name);

    // Called by the game-server link's initialisation, before it connects. The server name and
    // the session token are cut or zero-padded to 16 bytes.
    void SetSessionParams(int64_t connection_id, int64_t user_id, int64_t session_id, const std::string& server_name,
                          const std::string& session_token, const std::string& host);
    const SessionParams& sessionParams() const { return mSessionParams; }

private:
    SessionParams mSessionParams;
};
