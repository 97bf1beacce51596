#include "player/dispatchers/manager_dispatcher.h"

ManagerDispatcher::ManagerDispatcher(Player* player, AbstractPlayerConnection* connection, const std::string& name)
    : ProtobufDispatcher(player, connection, name, ErrorSeverity::NotCritical)
{
}

void ManagerDispatcher::SetSessionParams(SessionParams params) { mSessionParams = std::move(params); }
