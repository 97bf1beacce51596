/*
 * Wraps each turn of the drawing parts in an adapter that shares ownership of them, and registers
 * the turns under their stages. The hot keys and the drawing refer to one statistics overlay, so
 * the Drawing stage works with what the HotKeys stage toggled in the same step. The countdown
 * takes a turn on either side of them.
 */
#include "player/step/player_drawing_parts.h"

#include "player/step/player_hot_keys.h"
#include "player/step/player_drawing.h"
#include "player/step_participants.h"

namespace {

// A turn of one of the parts, holding the parts alive.
class SharedTurn final : public StepParticipant {
public:
    SharedTurn(std::shared_ptr<PlayerDrawingParts> parts, std::unique_ptr<StepParticipant> turn)
        : parts_(std::move(parts)), turn_(std::move(turn))
    {
    }
    void step(const StepContext& step) override { turn_->step(step); }
    void stop() override { turn_->stop(); }

private:
    // Declared before turn_ and so destroyed after it: the turn holds plain references into the
    // parts and must go first.
    std::shared_ptr<PlayerDrawingParts> parts_;
    std::unique_ptr<StepParticipant> turn_;
};

}  // namespace

PlayerDrawingParts::PlayerDrawingParts(StateHost& host, std::unique_ptr<PacingSleep> sleep)
    : host_(host), sleep_(std::move(sleep)), overlay_(host_), countdown_(host_)
{
}

std::shared_ptr<PlayerDrawingParts> PlayerDrawingParts::create(StateHost& host, std::unique_ptr<PacingSleep> sleep)
{
    return std::make_shared<PlayerDrawingParts>(host, std::move(sleep));
}

std::shared_ptr<PlayerDrawingParts> PlayerDrawingParts::addTo(StateHost& host, StepParticipants& participants,
                                                              std::unique_ptr<PacingSleep> sleep)
{
    auto parts = create(host, std::move(sleep));
    parts->addTurnsTo(participants);
    return parts;
}

void PlayerDrawingParts::addTurnsTo(StepParticipants& participants)
{
    // A shared_ptr must already own the object, as after create; otherwise shared_from_this throws
    // std::bad_weak_ptr.
    const std::shared_ptr<PlayerDrawingParts> self = shared_from_this();
    auto add = [&](StepStage stage, std::unique_ptr<StepParticipant> turn) {
        participants.add(stage, std::make_unique<SharedTurn>(self, std::move(turn)));
    };
    add(StepStage::Countdown, countdown_.accumulateTurn());
    add(StepStage::HotKeys, std::make_unique<PlayerHotKeys>(host_, overlay_));
    add(StepStage::Drawing, std::make_unique<PlayerDrawing>(host_, overlay_, *sleep_));
    add(StepStage::Commit, countdown_.tickTurn());
}
