#pragma once
// The registry of transport connections by connection id: a number the owner chooses (the
// player's links use their LinkId, player/link_id.h).
//
// Threading: every operation may be called from any thread. The map is guarded by a lock; an
// operation takes a shared reference to its connection under the lock and calls the
// connection outside it, so a concurrent Remove never destroys a connection in use and a
// Disconnect that waits for its send queue never blocks the other links.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "transport/abstract_connection.h"
#include "transport/connection_factory.h"
#include "transport/connections_service.h"

class ConnectionManager {
public:
    // Starts a ConnectionsService with that many worker threads.
    explicit ConnectionManager(uint8_t thread_count);
    // Destroys every connection, then stops and joins the workers.
    ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // When the id is taken, the stored connection stays and the new one is destroyed at once.
    void CreateTcpConnection(int id, std::shared_ptr<const TcpConnectionParameters> parameters);
    void CreateUdpConnection(int id, std::shared_ptr<const UdpConnectionParameters> parameters);

    // For an unknown id these do nothing, and IsConnected and Read answer false and 0.
    void Connect(int id);
    void Disconnect(int id);
    bool IsConnected(int id);
    void Send(int id, const void* bytes, int size);
    unsigned Read(int id, void* destination, int maximum);
    void AddHandler(int id, std::shared_ptr<ConnectionHandler> handler);
    void RemoveHandler(int id, const ConnectionHandler& handler);
    // The connection is destroyed, and thereby disconnected, once no operation uses it.
    void Remove(int id);

private:
    std::shared_ptr<AbstractConnection> find(int id);
    void store(int id, std::shared_ptr<AbstractConnection> connection);

    const std::shared_ptr<ConnectionFactory> factory_;
    const std::shared_ptr<ConnectionsService> service_;
    std::mutex lock_;  // guards connections_
    std::map<int, std::shared_ptr<AbstractConnection>> connections_;
};
