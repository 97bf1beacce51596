// The finalization and error states in a real Player with the recording fakes: which ends stop
// the state machine, what the error screen shows for each code, and what its buttons do.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "fake_player_components.h"
#include "ga/ga_events.h"
#include "network.pb.h"
#include "network.server-client.pb.h"
#include "player/behavior_exception.h"
#include "player/player_error.h"
#include "player/states/ending_states.h"
#include "player_fixture.h"
#include "ui/gui_texts.h"

namespace protocol = jx::network::protocol;
namespace sc = jx::network::protocol::sc;

namespace {

// Stands in for the part of the program that ends a session. A restart request is only counted, so
// a test can read how often a button asked for one without anything restarting.
class RecordingEndingHost : public SessionEndingHost {
public:
    void restartFromManager() override { ++restarts; }
    bool isRunDemo() const override { return run_demo; }

    int restarts = 0;
    // Stays false in all the tests here, so the screens they expect are those of a session that is
    // not a demo run.
    bool run_demo = false;
};

// The title expected for a text id: "text" followed by the id's number. The tests thus check which
// text was chosen and do not depend on any translation.
std::string text_of(GUIText text) { return "text" + std::to_string(static_cast<int32_t>(text)); }

class EndingStatesTest : public PlayerFixture {
protected:
    // Starts a launch whose first state is the given one and steps until it is current.
    void launch_into(std::function<std::unique_ptr<AbstractPlayerState>(StateHost&)> make_state)
    {
        // This macro returns only from this helper when the launch fails, which is why callers
        // wrap their own call in it again.
        ASSERT_NO_FATAL_FAILURE(start_launch());
        // The world keeps this hook after the helper has returned, so the factory is captured by
        // copy. It has to be in place before the first step below.
        world().on_start_session = [make_state](StateHost& host, kr_player_io&) {
            host.setNextState(make_state(host));
        };
        // Two steps are also enough for a state that moves on by itself: the finalization test
        // finds the error screen current after them, with no step of its own.
        step();
        step();
    }

    void launch_error(const std::string& title, int32_t code, const std::string& text = "went wrong",
                      uint32_t message_type = BehaviorException::kDefaultMessageType,
                      std::shared_ptr<const google::protobuf::Message> message = nullptr)
    {
        // The texts and the message pointer are copied into the factory, but ending_ is reached
        // through the fixture. The state therefore reports to the same object whose counter the
        // test reads.
        launch_into([=](StateHost& host) {
            return std::make_unique<PlayerStateError>(&host, ending_, title, code, text, message_type, message);
        });
    }

    std::vector<WorldEvent> modals() { return world().of_kinds({WorldEvent::Kind::ModalLook}); }

    // The analytics category the screen counts under: the one its next button action is sent
    // with.
    int category_after_command(int32_t command)
    {
        // The category is not readable from the state, so a command is sent and the last analytics
        // event is inspected. With no event at all the result is -1, a plain mismatch for the
        // caller instead of back() on an empty list.
        player().currentState()->processCommand(command);
        return world().ga_events.empty() ? -1 : world().ga_events.back().first;
    }

    // Shared by all launches within one test, so its count would add up across them; googletest
    // builds a new fixture for each test.
    RecordingEndingHost ending_;
};

// Builds the event a shown screen is expected to leave behind: the button set travels as the
// event's number and the icon in its type field.
WorldEvent modal(const std::string& title, int64_t button_set, int64_t icon)
{
    WorldEvent event = happened(WorldEvent::Kind::ModalLook, title, button_set);
    event.type = icon;
    return event;
}

TEST_F(EndingStatesTest, TheErrorScreenOfEachCode)
{
    // A row gives the title handed to the state and the one that must appear. An empty title is
    // replaced by the code's default if it has one, and stays empty otherwise, as for
    // PlayerErrorDuplicateClient.
    struct Case {
        int32_t code;
        std::string given_title;
        std::string shown_title;
        int set;
        int icon;
        int category;
    };
    // The last row, 4242, covers a code without a case of its own: no title, set 0, icon 1 and the
    // internal category.
    const Case cases[] = {
        {PlayerErrorInternal, "", text_of(GUIText::ERRHEADER_UNKNOWN), 4, 1, GAEC_ERROR_INTERNAL},
        {PlayerErrorRemoteHostNotResponding, "", text_of(GUIText::ERRHEADER_NETWORK), 2, 3,
         GAEC_ERROR_PLAYER_REMOTE_HOST_NOT_RESPONDING},
        {PlayerErrorFirewall, "Blocked", "Blocked", 2, 3, GAEC_ERROR_FIREWALL},
        {PlayerErrorBadAuthorization, "", text_of(GUIText::ERRHEADER_SERVER), 0, 1, GAEC_ERROR_AUTH},
        {PlayerErrorGameNotFound, "", text_of(GUIText::ERRHEADER_SERVER), 4, 1, GAEC_ERROR_GAME_NOT_FOUND},
        {PlayerErrorDuplicateClient, "", "", 2, 2, GAEC_ERROR_CANNOT_CHANGE_PLAYER},
        // The inactivity screen always has its own title.
        {PlayerErrorSessionTimeout, "Ignored", text_of(GUIText::ERRHEADER_GAME), 2, 3, GAEC_MESSAGE_INACTIVE_TIMEOUT},
        {PlayerErrorNeedUpdate, "", text_of(GUIText::ERRHEADER_UPDATE), 0, 5, GAEC_ERROR_INTERNAL},
        {PlayerErrorDemoPlayEnd, "", text_of(GUIText::ERRHEADER_DEMOEND), 8, 4, GAEC_MESSAGE_END_TRIAL},
        {PlayerErrorProfile, "", text_of(GUIText::ERRHEADER_SERVER), 4, 3, GAEC_ERROR_PROFILES_ERROR},
        {PlayerErrorServiceLevelUp, "Upgrade", "Upgrade", 2, 5, GAEC_ERROR_SERVICE_UPDATE},
        {PlayerErrorCrashGame, "", text_of(GUIText::ERRHEADER_GAME), 4, 2, GAEC_ERROR_CRASH_GAME},
        {PlayerErrorDemoGamePlayEnd, "", text_of(GUIText::ERRHEADER_DEMOEND), 8, 4, GAEC_MESSAGE_BUY_SUBSCRIPTION},
        {PlayerErrorGameTimeSubscription, "", "", 0, 4, GAEC_ERROR_GAME_TIME_SUBSCRIPTION_ERROR},
        {PlayerErrorSubscriptionLimitExpired, "No money", "No money", 12, 7, GAEC_SHOW_LIMIT_ERROR_NO_MONEY},
        {PlayerErrorUdpIsNotAllowed, "", text_of(GUIText::ERRHEADER_NETWORK), 0, 1, GAEC_UDP_IS_NOT_ALLOWED},
        {PlayerErrorNotServers, "All busy", "All busy", 3, 3, GAEC_ERROR_ALL_SERVERS_BUSY},
        {PlayerErrorCannotUpdate, "", "", 0, 1, GAEC_ERROR_CANNOT_UPDATE},
        {PlayerErrorInitDirectX, "", "", 0, 1, GAEC_ERROR_INIT_DIRECTX},
        {PlayerErrorSubscriptionPartOfDayExpired, "", text_of(GUIText::ERRHEADER_UNKNOWN), -1, 1,
         GAEC_SHOW_SUBSCRIPTION_PART_OF_DAY_EXPIRED},
        {4242, "", "", 0, 1, GAEC_ERROR_INTERNAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_NO_FATAL_FAILURE(launch_error(c.given_title, c.code));
        ASSERT_EQ(player().currentState()->id(), PlayerStateIdError);
        // Comparing whole lists also proves that the screen was shown exactly once.
        EXPECT_EQ(modals(), std::vector<WorldEvent>{modal(c.shown_title, c.set, c.icon)});
        // Comes last because the command acts on the screen that the checks above describe.
        EXPECT_EQ(category_after_command(12), c.category);
    }
}

TEST_F(EndingStatesTest, TheGameExitShowsNothingOnTheErrorScreen)
{
    // The error state is still entered for this code, it merely puts up no window.
    ASSERT_NO_FATAL_FAILURE(launch_error("", PlayerErrorExitGame));
    EXPECT_EQ(player().currentState()->id(), PlayerStateIdError);
    EXPECT_TRUE(modals().empty());
}

TEST_F(EndingStatesTest, TheServersDemoEndNoticeShowsItsTextsAndThePriceOutsideTheCis)
{
    // Title and text are passed empty below, so "Trial over" can only come from this message. With
    // the message the button set is 9 or 10, against 8 for the same code without it in the table
    // above.
    auto notice = std::make_shared<sc::DemoPlayEnd>();
    notice->set_header("Trial over");
    notice->set_message("Subscribe now");
    notice->set_btn_exit("Quit");
    notice->set_btn_price("299");
    notice->set_btn_currency("RUB");
    notice->set_btn_subscribe("Subscribe");
    notice->set_image("PNG");
    for (bool cis : {false, true}) {
        SCOPED_TRACE(cis);
        ASSERT_NO_FATAL_FAILURE(launch_into([&](StateHost& host) {
            // The region is set inside the factory so that the host already knows it when the
            // state is built.
            host.subscriptionExperiment().set_user_info(cis ? "CIS" : "EU", {});
            return std::make_unique<PlayerStateError>(&host, ending_, "", PlayerErrorDemoPlayEnd, "",
                                                      protocol::SC_DEMO_PLAY_END, notice);
        }));
        EXPECT_EQ(modals(), std::vector<WorldEvent>{modal("Trial over", cis ? 10 : 9, 4)});
        // Buying after the server's notice: the tariff page only for the CIS.
        player().currentState()->processCommand(11);
        EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
        ASSERT_GE(io_->output_count, 1);
        EXPECT_EQ(io_->output[0].type, KR_PLAYER_OUT_OPEN_PAYMENT_URL);
        const std::string url = io_->output[0].text;
        const std::string tail = cis ? "en/steps/select_ps/?tariff=WEEK_RU" : "en/paymentlist/";
        // The min keeps the start from wrapping: a 5-character address against the 15-character
        // tail would give 5 - 15, a huge unsigned number, and substr would throw. Here it starts
        // at 0 and the comparison simply fails.
        EXPECT_EQ(url.substr(url.size() - std::min(url.size(), tail.size())), tail);
    }
}

// The part-of-day notice comes over the plain game-controller link: its address is opened only
// when it is a web page.
TEST_F(EndingStatesTest, ChangingTheSubscriptionOpensOnlyAWebPage)
{
    for (const auto& [url, opened] : {std::pair<const char*, bool>{"https://pay.example/day", true},
                                      std::pair<const char*, bool>{"file:///etc/passwd", false}}) {
        SCOPED_TRACE(url);
        auto notice = std::make_shared<sc::SubscriptionPartOfDayEnd>();
        notice->set_header("Day over");
        notice->set_url(url);
        ASSERT_NO_FATAL_FAILURE(launch_error("", PlayerErrorSubscriptionPartOfDayExpired, "",
                                             protocol::SC_SUBSCRIPTION_PART_OF_DAY_EXPIRED, notice));
        EXPECT_EQ(modals(), std::vector<WorldEvent>{modal("Day over", -1, 1)});
        player().currentState()->processCommand(16);
        // The machine stops in both cases; only the output count tells whether the address was
        // passed on.
        EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
        ASSERT_EQ(io_->output_count, opened ? 1 : 0);
        if (opened) {
            EXPECT_STREQ(io_->output[0].text, url);
        }
    }
}

TEST_F(EndingStatesTest, QuittingAnUpdateErrorLeadsToTheUpdaterOthersEndTheMachine)
{
    // The step turns this exception into the updater's result.
    ASSERT_NO_FATAL_FAILURE(launch_error("", PlayerErrorNeedUpdate));
    // The command is sent directly, not through a step, so the exception reaches the test and its
    // code can be checked.
    try {
        player().currentState()->processCommand(10);
        ADD_FAILURE() << "quitting an update error must lead to the update";
    } catch (const BehaviorException& update) {
        EXPECT_EQ(update.code(), PlayerErrorNeedUpdate);
    }

    ASSERT_NO_FATAL_FAILURE(launch_error("", PlayerErrorConnectionLost));
    player().currentState()->processCommand(10);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
}

TEST_F(EndingStatesTest, RetryRestartsAtTheManager)
{
    ASSERT_NO_FATAL_FAILURE(launch_error("", PlayerErrorConnectionLost));
    player().currentState()->processCommand(4);
    // The request is made while the command is processed, so no step is needed before counting.
    EXPECT_EQ(ending_.restarts, 1);
}

TEST_F(EndingStatesTest, FinalizationEndsTheMachineOnANormalEndAndShowsTheErrorOtherwise)
{
    struct Case {
        int32_t code;
        bool ends;
    };
    for (const Case c : {Case{PlayerErrorNone, true}, Case{PlayerErrorExitGame, true},
                         Case{PlayerErrorConnectionLost, false}}) {
        SCOPED_TRACE(c.code);
        // Both the fixture pointer and the row are captured by value, since the stored factory
        // outlives this expression.
        ASSERT_NO_FATAL_FAILURE(launch_into([this, c](StateHost& host) {
            return std::make_unique<PlayerStateFinalization>(&host, ending_, "", c.code, "", 2, nullptr);
        }));
        // Every end closes the media services and every control link.
        EXPECT_TRUE(world().has(happened(WorldEvent::Kind::InputDisconnected)));
        EXPECT_EQ(world().of_kinds({WorldEvent::Kind::LinkDisconnected}).size(), 3u);
        // A normal end says goodbye on the loader at 0; an error leaves it to the error screen.
        const std::vector<WorldEvent> goodbye = {happened(WorldEvent::Kind::LoaderShown, text_of(GUIText::PROG_GOODBYE), 0)};
        // For an error the expected list is empty, so a loader shown at any value would fail the
        // test.
        EXPECT_EQ(world().of_kinds({WorldEvent::Kind::LoaderShown}), c.ends ? goodbye : std::vector<WorldEvent>{});
        if (c.ends) {
            // Allows up to five steps for the shutdown and stops as soon as the Player is gone,
            // since stepping further would have nothing to act on.
            for (int i = 0; i < 5 && current_player(); ++i)
                step();
            EXPECT_EQ(current_player(), nullptr);
        } else {
            // Must hold before player() is used in the next check.
            ASSERT_NE(current_player(), nullptr);
            EXPECT_EQ(player().currentState()->id(), PlayerStateIdError);
        }
    }
}

}  // namespace
