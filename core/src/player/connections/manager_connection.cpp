/*
 * Sets up the encrypted link to the manager: Initialize fills the dispatcher's session values and
 * the peer address, and OnConnect sends the module key, then marks the link handshaken.
 */
#include "player/connections/manager_connection.h"

#include "transport/key_exchange.h"

ManagerConnection::ManagerConnection(SessionHost* host, std::shared_ptr<ConnectionManager> manager, std::string name,
                                     int64_t keep_alive_seconds, Clock clock)
    : ControlConnection(host, std::move(manager), std::move(name), LinkId::Manager, keep_alive_seconds,
                        Cipher::Aes, true, std::move(clock))
{
}

bool ManagerConnection::Initialize(const std::string& host, uint16_t port, ManagerDispatcher::SessionParams params)
{
    if (refuseInitialize())
        return false;
    // A refused call has returned by now, so the dispatcher keeps its earlier values.
    dispatcher().SetSessionParams(std::move(params));
    setPeer(host, port);
    return true;
}

void ManagerConnection::OnConnect()
{
    SendModuleKey(built_in_rsa_modulus(RsaPeerKind::kManager), adapter());
    setHandshaken();
}

// Destroyed here, before the link its pointer names is torn down.
ManagerConnection::~ManagerConnection() { destroyDispatcher(); }
