#pragma once
// The manager link ("M", id 0): encrypted under the manager's RSA key, TCP_NODELAY on.
// Threading: as AbstractPlayerConnection.

#include <cstdint>
#include <string>

#include "player/connections/control_connection.h"
#include "player/dispatchers/manager_dispatcher.h"

class ManagerConnection final : public ControlConnection<ManagerDispatcher> {
public:
    ManagerConnection(SessionHost* host, std::shared_ptr<ConnectionManager> manager, std::string name,
                      int64_t keep_alive_seconds, Clock clock = {});
    ~ManagerConnection() override;

    // Before Connect: the manager's address and the session values for its dispatcher. False,
    // with nothing changed, while the link is not disconnected.
    bool Initialize(const std::string& host, uint16_t port, ManagerDispatcher::SessionParams params);

private:
    void OnConnect() override;
};
