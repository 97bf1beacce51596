#pragma once
// The Player's drawing, hot keys and remaining-time countdown, built together and registered in
// their stages of the step. The components that build them keep the object to hand the
// countdown to the states and the game-controller host, and the picture facts to the video
// decoding step. The game-controller host is asked for before the participants, so the parts
// can be created first (create) and registered later (addTurnsTo).
// Player thread only.

#include <memory>

#include "player/step/remaining_time_countdown.h"
#include "player/step/render_pacing.h"
#include "player/step/statistics_overlay.h"
#include "player/step/step_host.h"

class StateHost;
class StepParticipants;

class PlayerDrawingParts : public std::enable_shared_from_this<PlayerDrawingParts> {
public:
    static std::shared_ptr<PlayerDrawingParts> create(StateHost& host, std::unique_ptr<PacingSleep> sleep =
                                                                           std::make_unique<InterruptibleSleep>());
    // create, then addTurnsTo.
    static std::shared_ptr<PlayerDrawingParts> addTo(StateHost& host, StepParticipants& participants,
                                                     std::unique_ptr<PacingSleep> sleep =
                                                         std::make_unique<InterruptibleSleep>());
    // Registers the countdown, the hot keys and the drawing in their stages (call it once). The
    // participants keep the parts alive as long as the Player's participant list lives.
    void addTurnsTo(StepParticipants& participants);

    explicit PlayerDrawingParts(StateHost& host, std::unique_ptr<PacingSleep> sleep);

    RemainingTimeCountdown& countdown() { return countdown_; }
    VideoPictureFacts& pictureFacts() { return overlay_.pictureFacts(); }

private:
    StateHostStepHost host_;
    std::unique_ptr<PacingSleep> sleep_;
    StatisticsOverlay overlay_;
    RemainingTimeCountdown countdown_;
};
