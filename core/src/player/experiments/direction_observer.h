#pragma once
// Feeds the experiment what the manager's direction to a game server tells about the user.
// Player thread only.

class ThreadMessageBase;
class hotkey_change_subscription;

// Looks at every message of the Player's drain; acts only on PLAYERMSG_DIRECTION_PLAY and
// consumes nothing.
void observeDirectionForExperiment(const ThreadMessageBase& message, hotkey_change_subscription& experiment);
