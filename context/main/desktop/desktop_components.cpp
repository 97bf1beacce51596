// The Player's components as this program provides them.
//
// The session's parts (its start, the media services and the states) are not part of this
// program yet: the Player cannot be made, so the first step logs why and ends the session, and
// the program closes normally.
#include <stdexcept>

#include "player/player_components.h"

std::unique_ptr<PlayerComponents> createPlayerComponents()
{
    throw std::runtime_error("the session components are not built into this program yet");
}
