#pragma once
// The state in which the user plays (id 5): the Player serves the media streams every step and
// nothing modal is shown. The state only switches the session into and out of playing: input
// reaches the game only while it is current, and the statistics upload runs exactly as long.
// Entered when the media services have connected and again after every notice that lets the
// user go on playing.
//
// Threading: the player thread.

#include "player/states/abstract_player_state.h"

class PlayerStateRunning final : public AbstractPlayerState {
public:
    explicit PlayerStateRunning(StateHost* host) : AbstractPlayerState(host) {}

    // Unblocks the input (at once, so that this step's input turn sends the lock keys), has
    // the clipboard and the keyboard locale sent again and the lock keys reported, starts the
    // statistics upload.
    void activate(const PlayerStateContext& context) override;
    // Blocks the input again and stops the statistics upload.
    void deactivate(const PlayerStateContext& context) override;
    PlayerStateId id() const override { return PlayerStateIdRunning; }
};
