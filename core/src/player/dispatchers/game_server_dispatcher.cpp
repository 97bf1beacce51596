#include "player/dispatchers/game_server_dispatcher.h"

#include "protocol/fixed_bytes.h"

GameServerDispatcher::GameServerDispatcher(SessionHost* host, ProtocolLink* link,
                                           const std::string& name)
    : ProtobufDispatcher(host, link, name, ErrorSeverity::NotCritical)
{
}

void GameServerDispatcher::SetSessionParams(int64_t connection_id, int64_t user_id, int64_t session_id,
                                            const std::string& server_name, const std::string& session_token,
                                            const std::string& host)
{
    mSessionParams.connection_id = connection_id;
    mSessionParams.user_id = user_id;
    mSessionParams.session_id = session_id;
    mSessionParams.server_name = fixed_field_bytes(server_name);
    mSessionParams.session_token = fixed_field_bytes(session_token);
    mSessionParams.host = host;
}
