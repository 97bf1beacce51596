/*
 * Maintains the ordered handler list that postToHandlers walks. Neither method locks, so a
 * subclass used from several threads must guard them.
 */
#include "transport/abstract_connection.h"

#include <algorithm>

void AbstractConnection::AddHandler(std::shared_ptr<ConnectionHandler> handler)
{
    handlers_.push_back(std::move(handler));
}

void AbstractConnection::RemoveHandler(const ConnectionHandler& handler)
{
    // Handlers are matched by object address; an unregistered one changes nothing.
    const auto found = std::find_if(handlers_.begin(), handlers_.end(),
                                    [&](const std::shared_ptr<ConnectionHandler>& entry) {
                                        return entry.get() == &handler;
                                    });
    if (found != handlers_.end())
        handlers_.erase(found);
}
