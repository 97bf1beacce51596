#pragma once
// The game-controller link ("GC", id 2): plain frames, no key exchange, TCP_NODELAY off. Its
// failures end the session. Threading: as AbstractPlayerConnection.

#include <cstdint>
#include <string>

#include "player/connections/control_connection.h"
#include "player/dispatchers/game_controller_dispatcher.h"

class GameControllerConnection : public ControlConnection<GameControllerDispatcher> {
public:
    GameControllerConnection(SessionHost* host, std::shared_ptr<ConnectionManager> manager, std::string name,
                             int64_t keep_alive_seconds, Clock clock = {});
    // The log forwarding stops before anything else goes.
    ~GameControllerConnection() override;

    // Before Connect: the game controller's address and the control token. False, with
    // nothing changed, while the link is not disconnected.
    bool Initialize(const std::string& host, uint16_t port, int32_t token);
    // Stops the log forwarding first, so that no record is sent on a closing link.
    void Disconnect() override;

private:
    void OnConnect() override;
    // A failed link forwards no more records: they would only be dropped, and the forwarding
    // must not outlast the link it feeds.
    void OnError(const ConnectionError& error) override;
};
