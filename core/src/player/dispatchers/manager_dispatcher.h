#pragma once
// The dispatcher of the manager link ("M"): the first phase of a session. Its M_ERROR shows the
// error screen (not critical). The manager's own messages are added to its table here.
// Player thread.

#include <cstdint>
#include <string>

#include "player/dispatchers/protobuf_dispatcher.h"

struct kr_system_info_pair;

class ManagerDispatcher : public ProtobufDispatcher {
public:
    // What the manager link's initialisation hands over for the session opening.
    struct SessionParams {
        uint32_t game_id = 0;
        std::string login;
        std::string password;  // never logged
        std::string token;     // never logged
        const kr_system_info_pair* system_info = nullptr;  // the start-up block's list, read-only
        uint16_t system_info_count = 0;
        std::string partner_game_center_game_id;
        std::string partner_remote_params;
    };

    ManagerDispatcher(Player* player, AbstractPlayerConnection* connection, const std::string& name);

    // Called by the manager link's initialisation, before it connects.
    void SetSessionParams(SessionParams params);
    const SessionParams& sessionParams() const { return mSessionParams; }

private:
    SessionParams mSessionParams;
};
