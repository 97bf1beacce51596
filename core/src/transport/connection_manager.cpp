/*
 * Keeps connections in a map and forwards each call by id. Forwarding goes through find, which
 * copies the shared pointer under the lock; the call itself then runs unlocked on that copy.
 * Creation goes through store, and removal moves the pointer out of the map first, so that a
 * connection's destructor does not run under the lock.
 */
#include "transport/connection_manager.h"

#include <utility>

ConnectionManager::ConnectionManager(uint8_t thread_count)
    : factory_(std::make_shared<ConnectionFactory>()), service_(std::make_shared<ConnectionsService>(thread_count))
{
}

ConnectionManager::~ConnectionManager()
{
    // Emptied in the body, while service_ still exists: a connection being destroyed waits for its
    // pending completions, which need the io context and its running workers.
    std::map<int, std::shared_ptr<AbstractConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(lock_);
        connections.swap(connections_);
    }
    // Each connection disconnects in its destructor; done outside the lock since it may wait.
    connections.clear();
}

std::shared_ptr<AbstractConnection> ConnectionManager::find(int id)
{
    std::lock_guard<std::mutex> lock(lock_);
    const auto found = connections_.find(id);
    return found == connections_.end() ? nullptr : found->second;
}

void ConnectionManager::store(int id, std::shared_ptr<AbstractConnection> connection)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Passed as a copy because emplace may consume its argument even when it inserts nothing;
        // the parameter then keeps the rejected connection alive until the lock is released.
        if (connections_.emplace(id, connection).second)
            return;
    }
    // The id was taken: the new connection is destroyed here, outside the lock.
}

void ConnectionManager::CreateTcpConnection(int id, std::shared_ptr<const TcpConnectionParameters> parameters)
{
    // The connection is built before the id is checked, so a duplicate id costs a full
    // construction and destruction.
    store(id, factory_->CreateTcpConnection(service_->ioContext(), std::move(parameters)));
}

void ConnectionManager::CreateUdpConnection(int id, std::shared_ptr<const UdpConnectionParameters> parameters)
{
    store(id, factory_->CreateUdpConnection(service_->ioContext(), std::move(parameters)));
}

void ConnectionManager::Connect(int id)
{
    if (const auto connection = find(id))
        connection->Connect();
}

void ConnectionManager::Disconnect(int id)
{
    if (const auto connection = find(id))
        connection->Disconnect();
}

bool ConnectionManager::IsConnected(int id)
{
    const auto connection = find(id);
    return connection && connection->IsConnected();
}

void ConnectionManager::Send(int id, const void* bytes, int size)
{
    if (const auto connection = find(id))
        connection->Send(bytes, size);
}

unsigned ConnectionManager::Read(int id, void* destination, int maximum)
{
    const auto connection = find(id);
    return connection ? connection->Read(destination, maximum) : 0;
}

void ConnectionManager::AddHandler(int id, std::shared_ptr<ConnectionHandler> handler)
{
    if (const auto connection = find(id))
        connection->AddHandler(std::move(handler));
}

void ConnectionManager::RemoveHandler(int id, const ConnectionHandler& handler)
{
    if (const auto connection = find(id))
        connection->RemoveHandler(handler);
}

void ConnectionManager::Remove(int id)
{
    std::shared_ptr<AbstractConnection> removed;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const auto found = connections_.find(id);
        if (found == connections_.end())
            return;
        // Moved out first, since erasing the last reference here would run a possibly long
        // disconnect under the lock and stall every other id.
        removed = std::move(found->second);
        connections_.erase(found);
    }
    // Destroyed here, outside the lock, unless another operation still holds it.
}
