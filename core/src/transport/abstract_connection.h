#pragma once
// One transport connection as its owner sees it. The owner never receives calls from the
// connection: every event goes through the registered ConnectionHandlers and runs later on
// the owner's own thread.

#include <memory>
#include <vector>

#include "transport/connection_handler.h"
#include "transport/connection_types.h"

class AbstractConnection {
public:
    virtual ~AbstractConnection() = default;
    AbstractConnection(const AbstractConnection&) = delete;
    AbstractConnection& operator=(const AbstractConnection&) = delete;

    // Appends the handler; a handler added twice receives every event twice.
    virtual void AddHandler(std::shared_ptr<ConnectionHandler> handler);
    // Removes the first registration of that handler object, keeping the order of the rest.
    virtual void RemoveHandler(const ConnectionHandler& handler);
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    // True also while connecting.
    virtual bool IsConnected() = 0;
    virtual void Send(const void* bytes, int size) = 0;
    // Copies out and consumes up to maximum received bytes; 0 when none are waiting.
    virtual unsigned Read(void* destination, int maximum) = 0;

protected:
    AbstractConnection() = default;

    // Calls post(handler) on every registered handler, in registration order.
    template <typename Post>
    void postToHandlers(const Post& post) const
    {
        for (const std::shared_ptr<ConnectionHandler>& handler : handlers_)
            post(*handler);
    }

    ConnectionState state_ = DISCONNECTED;
    std::vector<std::shared_ptr<ConnectionHandler>> handlers_;
};
