#pragma once
// The player's links. Each is also the id of its connection in the transport registry
// (ConnectionManager), which knows ids only as numbers.

#include <cstdint>

enum class LinkId : int32_t {
    Manager = 0,
    GameServer = 1,
    GameController = 2,
    TcpInput = 3,
    UdpInput = 4,
};

// The control links in the order of the session chain: the manager directs the client to a
// game server, the game server to the game controller.
constexpr LinkId kControlLinks[] = {LinkId::Manager, LinkId::GameServer, LinkId::GameController};

// The link's id in the transport registry.
constexpr int connectionId(LinkId link) { return static_cast<int>(link); }

// The name printed in the session's warnings ("MANAGER_CONNECTION", ...); empty for the input
// links and for a number that names no link.
constexpr const char* linkIdName(LinkId link)
{
    switch (link) {
    case LinkId::Manager: return "MANAGER_CONNECTION";
    case LinkId::GameServer: return "GAME_SERVER_CONNECTION";
    case LinkId::GameController: return "GAME_CONTROLLER_CONNECTION";
    default: return "";
    }
}
