#pragma once
// The Player's components as this program provides them (DesktopPlayerComponents). Player
// thread (the runner calls it when it makes a Player).

#include <memory>

#include "player/player_components.h"

std::unique_ptr<PlayerComponents> createDesktopPlayerComponents();
