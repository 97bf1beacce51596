/*
 * Ties the dispatcher's log forwarding to the link's life: disconnecting, an error and destruction
 * each stop it before the shared teardown goes on.
 */
#include "player/connections/game_controller_connection.h"

GameControllerConnection::GameControllerConnection(SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                                                   std::string name, int64_t keep_alive_seconds, Clock clock)
    : ControlConnection(host, std::move(manager), std::move(name), LinkId::GameController, keep_alive_seconds,
                        Cipher::Plain, false, std::move(clock))
{
}

GameControllerConnection::~GameControllerConnection()
{
    dispatcher().StopLogForwarding();
    destroyDispatcher();
}

bool GameControllerConnection::Initialize(const std::string& host, uint16_t port, int32_t token)
{
    if (refuseInitialize())
        return false;
    // Set only after the guard, so a refused call leaves the current token alone.
    dispatcher().SetToken(token);
    setPeer(host, port);
    return true;
}

void GameControllerConnection::Disconnect()
{
    dispatcher().StopLogForwarding();
    ControlConnection::Disconnect();
}

void GameControllerConnection::OnConnect()
{
    // Runs before the handshake is marked, so quiet sends made inside the callback are still
    // dropped.
    callOnConnected();
    setHandshaken();
}

void GameControllerConnection::OnError(const ConnectionError& error)
{
    // Stopped first, because the base's OnError itself writes to the log.
    dispatcher().StopLogForwarding();
    ControlConnection::OnError(error);
}
