#pragma once
// The connection ids the transport tests use: the registry takes any number, and the tests
// take those of the player's links.

#include "player/link_id.h"

constexpr int MANAGER_CONNECTION = connectionId(LinkId::Manager);
constexpr int GAME_SERVER_CONNECTION = connectionId(LinkId::GameServer);
constexpr int GAME_CONTROLLER_CONNECTION = connectionId(LinkId::GameController);
constexpr int TCP_INPUT_CONNECTION = connectionId(LinkId::TcpInput);
