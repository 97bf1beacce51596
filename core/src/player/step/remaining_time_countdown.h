#pragma once
// The local countdown of the session time the service reports, shown by the GUI's
// remaining-time badge. It accumulates the step time (scaled by a speed, so that it drifts
// towards the server's figure instead of jumping) and takes a second off the badge for each
// whole second accumulated, at the statistics commit.
//
// The states turn it on and off (setTimerEnabled); the service's time notices align it
// (setTimeLeft). The components hand the one countdown to the states and the game-controller
// dispatcher they create.
// Player thread only.

#include <memory>

#include "player/step_participants.h"

class StepHost;

class RemainingTimeCountdown {
public:
    // Beyond this many seconds apart, the badge jumps to the server's figure.
    static constexpr int kDriftLimitSeconds = 4;

    explicit RemainingTimeCountdown(StepHost& host) : host_(host) {}

    // Enabling also restarts the countdown at normal speed.
    void setTimerEnabled(bool enabled);
    void setTimeLeft(int server_seconds);

    // Every step, after the statistics frame.
    void accumulate(double delta_seconds) { accumulator_ += speed_ * delta_seconds; }
    // After the statistics commit.
    void tick();

    double speed() const { return speed_; }
    bool isTimerEnabled() const { return timer_enabled_; }

    // The two turns the countdown takes in the step.
    std::unique_ptr<StepParticipant> accumulateTurn();
    std::unique_ptr<StepParticipant> tickTurn();

private:
    StepHost& host_;
    double speed_ = 1.0;
    double accumulator_ = 0.0;  // seconds
    bool timer_enabled_ = false;
};
