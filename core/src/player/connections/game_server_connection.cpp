/*
 * Sets up the encrypted link to the game server: Initialize gives the session values to the
 * dispatcher and the address to the link, and once the transport is up OnConnect sends the module
 * key.
 */
#include "player/connections/game_server_connection.h"

#include "transport/key_exchange.h"

GameServerConnection::GameServerConnection(SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                                           std::string name, int64_t keep_alive_seconds, Clock clock)
    : ControlConnection(host, std::move(manager), std::move(name), LinkId::GameServer, keep_alive_seconds,
                        Cipher::Aes, true, std::move(clock))
{
}

bool GameServerConnection::Initialize(const std::string& host, uint16_t port, int64_t connection_id, int64_t user_id,
                                      int64_t session_id, const std::string& server_name,
                                      const std::string& session_token)
{
    if (refuseInitialize())
        return false;
    dispatcher().SetSessionParams(connection_id, user_id, session_id, server_name, session_token, host);
    setPeer(host, port);
    return true;
}

void GameServerConnection::OnConnect()
{
    // The key goes out before the link is marked handshaken, so the mark is never set ahead of the
    // key.
    SendModuleKey(built_in_rsa_modulus(RsaPeerKind::kGameServer), adapter());
    setHandshaken();
}

// The dispatcher keeps a pointer to this link, so it goes while the whole link still exists.
GameServerConnection::~GameServerConnection() { destroyDispatcher(); }
