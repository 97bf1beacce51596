#pragma once
// The Player's drawing, hot keys and remaining-time countdown, built together and registered in
// their stages of the step. The components that build them keep the returned object to hand
// the countdown to the states and the game-controller dispatcher, and the picture facts to the
// video decoding step.
// Player thread only.

#include <memory>

#include "player/step/remaining_time_countdown.h"
#include "player/step/render_pacing.h"
#include "player/step/statistics_overlay.h"
#include "player/step/step_host.h"

class StateHost;
class StepParticipants;

class PlayerDrawingParts {
public:
    // The participants keep the parts alive as long as the Player's participant list lives.
    static std::shared_ptr<PlayerDrawingParts> addTo(StateHost& host, StepParticipants& participants,
                                                     std::unique_ptr<PacingSleep> sleep =
                                                         std::make_unique<InterruptibleSleep>());

    explicit PlayerDrawingParts(StateHost& host, std::unique_ptr<PacingSleep> sleep);

    RemainingTimeCountdown& countdown() { return countdown_; }
    VideoPictureFacts& pictureFacts() { return overlay_.pictureFacts(); }

private:
    StateHostStepHost host_;
    std::unique_ptr<PacingSleep> sleep_;
    StatisticsOverlay overlay_;
    RemainingTimeCountdown countdown_;
};
