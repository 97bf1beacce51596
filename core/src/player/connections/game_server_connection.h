#pragma once
// The game-server link ("GS", id 1): encrypted under the game server's RSA key, TCP_NODELAY on.
// Threading: as AbstractPlayerConnection.

#include <cstdint>
#include <string>

#include "player/connections/control_connection.h"
#include "player/dispatchers/game_server_dispatcher.h"

class GameServerConnection final : public ControlConnection<GameServerDispatcher> {
public:
    GameServerConnection(SessionHost* host, std::shared_ptr<ConnectionManager> manager, std::string name,
                         int64_t keep_alive_seconds, Clock clock = {});
    ~GameServerConnection() override;

    // Before Connect: the game server's address and the session values of the manager's
    // direction (the 16-byte values are cut or zero-padded to 16 bytes). False, with nothing
    // changed, while the link is not disconnected.
    bool Initialize(const std::string& host, uint16_t port, int64_t connection_id, int64_t user_id,
                    int64_t session_id, const std::string& server_name, const std::string& session_token);

private:
    void OnConnect() override;
};
