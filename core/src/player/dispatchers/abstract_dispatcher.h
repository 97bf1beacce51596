#pragma once
// The root of the protocol dispatchers: what every dispatcher knows of its surroundings. Each
// control link owns one dispatcher, which interprets the messages the link receives.

#include "player/states/abstract_player_state.h"

class AbstractPlayerConnection;
class Player;

// The spelling of the class name is kept as the rest of the system knows it.
class AbstractDispactcher : public PlayerObject {
public:
    AbstractDispactcher(Player* player, AbstractPlayerConnection* connection)
        : mPlayer(player), mConnection(connection)
    {
    }

protected:
    Player* mPlayer;                        // outlives every dispatcher
    AbstractPlayerConnection* mConnection;  // the link that owns this dispatcher
};
