#include "player/step/remaining_time_countdown.h"

#include <cstdint>
#include <cstdlib>

#include "player/step/gui_frame.h"
#include "player/step/step_host.h"

namespace {

class AccumulateTurn final : public StepParticipant {
public:
    explicit AccumulateTurn(RemainingTimeCountdown& countdown) : countdown_(countdown) {}
    void step(const StepContext& step) override { countdown_.accumulate(step.delta_seconds); }

private:
    RemainingTimeCountdown& countdown_;
};

class TickTurn final : public StepParticipant {
public:
    explicit TickTurn(RemainingTimeCountdown& countdown) : countdown_(countdown) {}
    void step(const StepContext& /*step*/) override { countdown_.tick(); }

private:
    RemainingTimeCountdown& countdown_;
};

}  // namespace

void RemainingTimeCountdown::setTimerEnabled(bool enabled)
{
    timer_enabled_ = enabled;
    if (enabled)
        speed_ = 1.0;
}

void RemainingTimeCountdown::setTimeLeft(int server_seconds)
{
    GuiFrame* gui = host_.guiFrame();
    if (!gui)
        return;
    const int shown = gui->remainingSeconds();
    // The difference of two ints can leave the int range for a malformed figure.
    const int64_t drift = static_cast<int64_t>(server_seconds) - shown;
    // A server figure of 0 is a jump too: the drift speed would divide by it.
    if (std::llabs(drift) > kDriftLimitSeconds || server_seconds <= 0) {
        speed_ = 1.0;
        gui->setRemainingSeconds(server_seconds < 0 ? 0 : server_seconds);
        return;
    }
    speed_ = static_cast<double>(shown) / server_seconds;
}

void RemainingTimeCountdown::tick()
{
    if (accumulator_ < 1.0)
        return;
    GuiFrame* gui = host_.guiFrame();
    if (gui && gui->isRemainingTimeShown() && timer_enabled_) {
        const int left = gui->remainingSeconds() - 1;
        if (left <= 0) {
            gui->setRemainingSeconds(0);
            timer_enabled_ = false;
        } else {
            gui->setRemainingSeconds(left);
        }
    }
    // At most one second per step; the fraction beyond it is dropped.
    accumulator_ = 0.0;
}

std::unique_ptr<StepParticipant> RemainingTimeCountdown::accumulateTurn()
{
    return std::make_unique<AccumulateTurn>(*this);
}

std::unique_ptr<StepParticipant> RemainingTimeCountdown::tickTurn() { return std::make_unique<TickTurn>(*this); }
