#pragma once
// The Player's components as this program provides them.
//
// The session's parts (its start, the media services and the states) are not part of this
// program yet: the factory refuses, so the first step logs why and ends the session, and the
// program closes normally. Player thread (the runner calls it when it makes a Player).

#include <memory>

#include "player/player_components.h"

std::unique_ptr<PlayerComponents> createDesktopPlayerComponents();
