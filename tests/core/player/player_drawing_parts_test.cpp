// The drawing, hot keys and countdown registered in a Player run by the recording fakes: they
// take their turns in the Player's step and see the step's input snapshot.

#include <gtest/gtest.h>

#include "input/scan_codes.h"
#include "player/step/player_drawing_parts.h"
#include "player_fixture.h"

namespace {

// Both calls return at once, so a test steps at full speed however long the drawing asks to pause
// between frames.
class NoSleep final : public PacingSleep {
public:
    void sleepFor(std::chrono::milliseconds /*duration*/) override {}
    void interrupt() override {}
};

class PlayerDrawingPartsTest : public PlayerFixture {
protected:
    void prepare_launch() override
    {
        world().add_participants = [this](StateHost& host, StepParticipants& participants) {
            // The hook runs while the first step builds the Player, so parts_ stays null until a
            // test has stepped once.
            parts_ = PlayerDrawingParts::addTo(host, participants, std::make_unique<NoSleep>());
        };
    }
    // A second owner beside the Player's participants; it lets a test reach the parts from outside
    // the step.
    std::shared_ptr<PlayerDrawingParts> parts_;
};

TEST_F(PlayerDrawingPartsTest, TheOverlayChordIsTakenFromTheStepsSnapshot)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_NE(parts_, nullptr);
    kr_input_key_press(&io_->input_state, scan_code::kLeftControl, 0);
    kr_input_key_press(&io_->input_state, scan_code::kF1, 0);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // The chord is wiped from the shared input block, F1's state and Left Ctrl's transitions
    // alike, so what reads the block later in the step finds no trace of it.
    EXPECT_EQ(io_->input_state.key_states[scan_code::kF1], 0);
    EXPECT_EQ(io_->input_state.key_transitions[scan_code::kLeftControl], 0);
}

TEST_F(PlayerDrawingPartsTest, LeftCtrlF3ReachesTheGameWhileTheExperimentIsInactive)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    kr_input_key_press(&io_->input_state, scan_code::kLeftControl, 0);
    kr_input_key_press(&io_->input_state, scan_code::kF3, 0);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(io_->input_state.key_states[scan_code::kF3], 1);
    EXPECT_EQ(io_->input_state.key_transitions[scan_code::kF3], 1);
}

TEST_F(PlayerDrawingPartsTest, ThePartsLiveAsLongAsThePlayer)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    std::weak_ptr<PlayerDrawingParts> parts = parts_;
    // With the fixture's reference gone, the participants' reference alone keeps the parts alive,
    // and it goes when end_launch ends the Player.
    parts_.reset();
    EXPECT_FALSE(parts.expired());  // the Player's participants hold them
    parts.lock()->countdown().setTimerEnabled(true);
    end_launch();
    EXPECT_TRUE(parts.expired());
}

}  // namespace
