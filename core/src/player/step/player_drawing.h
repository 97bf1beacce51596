#pragma once
// The step's drawing turn: at its pace (see RenderPacing), the last video picture when no new
// one came, the GUI's layers and the statistics overlay.
// Player thread only; stop() may come from the step's own stop handling.

#include "player/step/render_pacing.h"
#include "player/step_participants.h"

class StatisticsOverlay;
class StepHost;

class PlayerDrawing final : public StepParticipant {
public:
    PlayerDrawing(StepHost& host, StatisticsOverlay& overlay, PacingSleep& sleep)
        : host_(host), overlay_(overlay), sleep_(sleep), pacing_(sleep)
    {
    }

    void step(const StepContext& step) override;
    // The session closes: a pacing sleep must not hold the step that carries the request.
    void stop() override { sleep_.interrupt(); }

private:
    StepHost& host_;
    StatisticsOverlay& overlay_;
    PacingSleep& sleep_;
    RenderPacing pacing_;
};
