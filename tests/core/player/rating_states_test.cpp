// The rating questionnaire and its thank-you screen on a Player with recording fakes.

#include "network.client-server.pb.h"
#include "player/states/rating_states.h"
#include "service_states_fixture.h"
#include "ui/player_gui.h"
#include "ui/rating_widget.h"
#include "ui/yes_no_button.h"

namespace protocol = jx::network::protocol;

namespace {

// Enters the rating screens on a player built from fakes, operates their widgets and commands as a
// user would, and reads the outcome from world(), where the fakes record messages and events. One
// helper decodes the assessments sent so far, the other finds the widgets now on screen by their
// type. A state set with setNextState becomes current only with the following step, so tests step
// before they look at the state or its widgets.
class RatingStatesTest : public ServiceStatesTest {
protected:
    // The answers of every CS_USER_ASSESSMENT sent so far.
    std::vector<protocol::cs::UserAssessment> assessments()
    {
        // The recorded bodies are read under the world's mutex and returned as decoded copies, so
        // callers need no lock.
        std::lock_guard<std::mutex> lock(world().mutex);
        std::vector<protocol::cs::UserAssessment> found;
        for (const auto& [type, body] : world().sent_bodies) {
            if (type != protocol::CS_USER_ASSESSMENT)
                continue;
            // The entry is added before parsing, so a body that fails to parse fails the test but
            // still counts as sent.
            found.emplace_back();
            EXPECT_TRUE(found.back().ParseFromString(body));
        }
        return found;
    }

    // Keeps the order of the root's widget list, which is how a test tells the video rating from
    // the sound rating. The pointers are not owned and hold only while the screen's widgets exist.
    template <class W>
    std::vector<W*> widgets_of()
    {
        std::vector<W*> found;
        for (Widget* widget : player().gui()->widgetRoot()->widgets())
            if (auto* typed = dynamic_cast<W*>(widget))
                found.push_back(typed);
        return found;
    }
};

TEST_F(RatingStatesTest, UntouchedControlsSendNoStarsAndNoLags)
{
    // A fatal failure inside a helper returns only from that helper; this macro makes it end the
    // test too.
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateRating>(&player())));
    ASSERT_EQ(command(PlayerStateRating::kSendCommand), KR_PLAYER_STEP_CONTINUE);
    const auto answered = assessments();
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].video_quality(), 0);
    EXPECT_EQ(answered[0].audio_quality(), 0);
    EXPECT_FALSE(answered[0].delay_attended());
    // assessments() looks at the type alone, so the link that carried the message is checked here.
    EXPECT_TRUE(world().has(sent(LinkId::GameController, protocol::CS_USER_ASSESSMENT)));
}

TEST_F(RatingStatesTest, TheChosenAnswersAreSentAndTheScreenWaitsForTheGameController)
{
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateRating>(&player())));
    const auto ratings = widgets_of<RatingWidget>();
    const auto answers = widgets_of<YesNoButton>();
    ASSERT_EQ(ratings.size(), 2u);
    ASSERT_EQ(answers.size(), 1u);
    // Video: four stars; sound: two; lags: yes.
    for (const auto& [rating, star] : {std::pair{ratings[0], 4}, std::pair{ratings[1], 2}}) {
        // One pixel into the chosen star: the fourth starts three pitches from the widget's left
        // edge.
        const int x = rating->x() + (star - 1) * RatingWidget::kStarPitch + 1;
        rating->onMouseMove(x, rating->y() + 1);
        rating->onMouseDown(0, x, rating->y() + 1);
    }
    answers[0]->onMouseDown(0, answers[0]->x() + YesNoButton::kYesCentreX, answers[0]->y() + YesNoButton::kCentreY);
    answers[0]->onMouseUp(0, 0, 0);

    // Sent twice on purpose: the command neither leaves the screen nor clears the answers, so the
    // second message must hold the same choices.
    ASSERT_EQ(command(PlayerStateRating::kSendCommand), KR_PLAYER_STEP_CONTINUE);
    ASSERT_EQ(command(PlayerStateRating::kSendCommand), KR_PLAYER_STEP_CONTINUE);
    const auto answered = assessments();
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_EQ(answered[1].video_quality(), 4);
    EXPECT_EQ(answered[1].audio_quality(), 2);
    EXPECT_TRUE(answered[1].delay_attended());
    EXPECT_EQ(current_id(), PlayerStateIdRating);
}

TEST_F(RatingStatesTest, AcceptedAnswersFromAnyStateLeadToTheDoneScreenAndAFullDisconnect)
{
    const struct {
        const char* name;
        // A factory, because each round starts a new launch and the state must be built after it,
        // on the player as host.
        std::function<std::unique_ptr<AbstractPlayerState>(StateHost&)> before;
    } cases[] = {
        {"rating", [](StateHost& host) { return std::make_unique<PlayerStateRating>(&host); }},
        {"running", [this](StateHost& host) { return make_test_state(host, "running", PlayerStateIdRunning); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_launch());
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        ASSERT_NO_FATAL_FAILURE(enter(c.before(player())));
        // What the game controller's dispatcher does on SC_ASSESSMENT_ACCEPTED.
        player().setNextState(std::make_unique<PlayerStateRatingDone>(&player()));
        // This step carries out the change requested above; the disconnects and the removed
        // widgets are checked after it.
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        EXPECT_EQ(current_id(), PlayerStateIdRatingDone);
        for (const LinkId link : kControlLinks)
            EXPECT_TRUE(world().has(happened(WorldEvent::Kind::LinkDisconnected, {}, connectionId(link))));
        EXPECT_TRUE(world().has(happened(WorldEvent::Kind::InputDisconnected)));
        // The rating screen's widgets went with it.
        EXPECT_TRUE(widgets_of<RatingWidget>().empty());

        // Quit ends the client without any further message.
        EXPECT_EQ(command(PlayerStateRatingDone::kQuitCommand), KR_PLAYER_STEP_STOP);
    }
}

}  // namespace
