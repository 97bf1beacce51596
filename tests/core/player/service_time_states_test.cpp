// The trial-time, game-time, subscription-limit and subscription-expired notices, driven by the
// thread messages the game controller's answers become and by GUI commands.

#include <functional>
#include <memory>
#include <string>

#include "ga/ga_events.h"
#include "network.client-server.pb.h"
#include "network.manager-client.pb.h"
#include "network.server-client.pb.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/player_url_and_language_settings.h"
#include "player/player_messages.h"
#include "player/states/service_time_states.h"
#include "service_states_fixture.h"

namespace protocol = jx::network::protocol;
namespace sc = jx::network::protocol::sc;

namespace {

// The builders from here to payment_failed() fill the protobuf messages that tests hand to a
// state's constructor or post as an answer. The button and body texts are arbitrary. What steers
// the states are the boolean flags, and the addresses, which tests compare with opened_url().
sc::TrialTimeFinish trial()
{
    sc::TrialTimeFinish message;
    message.set_text("Trial over");
    message.set_hint("Buy the game");
    message.set_btn_continue("Continue");
    message.set_btn_exit("Quit");
    return message;
}

// The flag becomes need_show_extend_subscription, which also decides how a close behaves: with
// game_time(true) closing the notice tells the server first, with game_time(false) it does not.
sc::GamePlayEnd game_time(bool extension_offered)
{
    sc::GamePlayEnd message;
    message.set_header("Time is up");
    message.set_message("Your hour ended");
    message.set_btn_exit("Quit");
    message.set_btn_price("99");
    message.set_btn_currency("RUB");
    message.set_btn_buy_hour("Buy an hour");
    message.set_btn_select_subscription("Select");
    message.set_btn_extend("Extend");
    message.set_image("");
    message.set_url_select_subscription("https://shop.example/select");
    message.set_need_show_extend_subscription(extension_offered);
    return message;
}

// With has_payment true the continue button first sends a request to the service, and closing the
// notice tells the server. With false a close goes straight to finalization without telling it.
// The url is the page opened after a failed payment.
sc::SubscriptionLimitTimeExpired limit(bool has_payment)
{
    sc::SubscriptionLimitTimeExpired message;
    message.set_header("Limit reached");
    message.set_text("Pay to go on");
    message.set_btn_continue("Continue");
    message.set_btn_cancel("Cancel");
    message.set_has_payment(has_payment);
    message.set_url("https://shop.example/limit");
    message.set_btn_price("49");
    message.set_btn_currency("RUB");
    return message;
}

// Takes the same payment flag as limit(), with the same effect on a close, but the answers to this
// notice are the subscription payment messages, not the subscription limit ones.
sc::SubscriptionExpired expired(bool has_payment)
{
    sc::SubscriptionExpired message;
    message.set_header("Subscription expired");
    message.set_text("Renew it");
    message.set_btn_continue("Continue");
    message.set_btn_select("Select");
    message.set_btn_cancel("Cancel");
    message.set_has_payment(has_payment);
    message.set_url("https://shop.example/expired");
    message.set_btn_price("299");
    message.set_btn_currency("RUB");
    return message;
}

sc::SubscriptionPaymentFailed payment_failed()
{
    sc::SubscriptionPaymentFailed message;
    message.set_header("No money");
    message.set_text("The card was declined");
    message.set_btn_continue("Other payment");
    message.set_btn_cancel("Cancel");
    return message;
}

// Adds nothing to the fixture and only gives these tests their own suite name. By the time a test
// body starts, SetUp() has already run the first step, so player() can be used at once.
class TimeStatesTest : public ServiceStatesTest {};

TEST_F(TimeStatesTest, TrialContinueWorksOnlyAfterTheServersNotice)
{
    // An ASSERT inside enter() leaves only enter(). The wrapper stops the test as well, which
    // would otherwise go on driving whichever state was current before.
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateTrialTime>(&player(), trial())));

    // The continue button is still disabled: a command 9 from elsewhere changes nothing.
    ASSERT_EQ(command(PlayerStateTrialTime::kContinue), KR_PLAYER_STEP_CONTINUE);
    // The ignored command must leave no trace at all: the state stays and no click is counted.
    EXPECT_EQ(current_id(), PlayerStateIdTrialTime);
    EXPECT_TRUE(ga_actions().empty());

    // This message is what enables the button. enter() cleared the recorded events and the early
    // command was ignored, so the modal seen next belongs to this step.
    ASSERT_EQ(post<SimpleMessage>(PLAYERMSG_TRIAL_GAME_CONTINUE), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::ModalShown)));
    ASSERT_EQ(command(PlayerStateTrialTime::kContinue), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current_name(), "running");
    // Compares the whole list, so continue being sent twice must still give exactly one click, the
    // one that was accepted.
    EXPECT_EQ(ga_actions(), std::vector<int>{GAEA_CLICK_NEXT_BTN});
}

TEST_F(TimeStatesTest, TheTrialNoticeOutlivesTheGameAndItsExitEndsTheClient)
{
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateTrialTime>(&player(), trial())));
    ASSERT_EQ(post<SimpleMessage>(PLAYERMSG_EXIT_GAME), KR_PLAYER_STEP_CONTINUE);
    // Disconnected, but the notice stays for the user to leave through.
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::LinkDisconnected, {}, connectionId(LinkId::GameController))));
    EXPECT_EQ(current_id(), PlayerStateIdTrialTime);

    // command() returns the result of the step it runs, so the exit button must stop the client in
    // that very step. The other notices here pass through the finalization state instead and their
    // step still returns CONTINUE.
    EXPECT_EQ(command(PlayerStateTrialTime::kExit), KR_PLAYER_STEP_STOP);
}

TEST_F(TimeStatesTest, SubscriptionLimitPaysThroughTheServiceThenOnTheSiteAfterAFailure)
{
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateSubscriptionLimit>(&player(), limit(true))));

    // Payment offered: continue asks the service and waits behind the pinned loader.
    ASSERT_EQ(command(PlayerStateSubscriptionLimit::kContinue), KR_PLAYER_STEP_CONTINUE);
    // Asking the service does not leave the state. It stays current until an answer arrives as a
    // thread message, and the pinned loader (number 1, against 0 for unpinned) covers the wait.
    EXPECT_TRUE(sent_on_game_controller(protocol::CS_SUBSCRIPTION_LIMIT_CONTINUE));
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::LoaderPinned, {}, 1)));
    EXPECT_EQ(current_id(), PlayerStateIdSubscriptionLimit);

    // The failure carries no address of its own, so the page opened by the retry has to be the url
    // of the original notice.
    sc::SubscriptionLimitPaymentFailed failed;
    failed.set_header("No money");
    failed.set_text("Declined");
    failed.set_btn_continue("Pay otherwise");
    failed.set_btn_cancel("Cancel");
    // Drops the events of the first attempt, so the unpinning and the modal checked below can come
    // only from the failure message.
    world().reset_events();
    ASSERT_EQ(post<ArgsMessageBase<sc::SubscriptionLimitPaymentFailed>>(PLAYERMSG_SUBSCRIPTION_LIMIT_PAYMENT_FAILED,
                                                                         failed),
              KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::LoaderPinned, {}, 0)));
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::ModalShown)));

    // The retry goes to the payment page and ends the session without asking the server.
    ASSERT_EQ(command(PlayerStateSubscriptionLimit::kContinue), KR_PLAYER_STEP_CONTINUE);
    // opened_url() reads the output of the last step alone, so it has to be checked before another
    // step runs.
    EXPECT_EQ(opened_url(), "https://shop.example/limit");
    EXPECT_EQ(current_name(), "finalization");
    // limit(true) would normally make a close tell the server first. Leaving for the payment page
    // after a failure is the exception.
    EXPECT_FALSE(close_notice_sent());
}

TEST_F(TimeStatesTest, APaymentTheServiceTookReturnsToTheGameWithTheNewLimit)
{
    // No continue command is sent first: the state accepts a success message even if it has not
    // asked for a payment itself.
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateSubscriptionLimit>(&player(), limit(true))));
    sc::SubscriptionLimitPaymentSuccessful paid;
    paid.set_new_limit_for_playing_seconds(3600);
    paid.set_notify_text("Thanks");
    ASSERT_EQ(post<ArgsMessageBase<sc::SubscriptionLimitPaymentSuccessful>>(
                  PLAYERMSG_SUBSCRIPTION_LIMIT_PAYMENT_SUCCESSFUL, paid),
              KR_PLAYER_STEP_CONTINUE);
    // The 3600 seconds from the message become the remaining time as they are. The notify text is
    // shown as a notification in the same step that returns to the game.
    EXPECT_EQ(player().remainingPlaySeconds(), 3600);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::NotificationShown, "Thanks", NOTIFY_ICON_NONE)));
    EXPECT_EQ(current_name(), "running");
}

TEST_F(TimeStatesTest, APaidSubscriptionWithoutALimitKeepsTheRemainingTime)
{
    // A value set before the notice, so that it can be told from both a fresh Player and an unset
    // field. A protobuf number that was not set reads as its default, so copying it blindly would
    // replace 1234 here.
    player().setRemainingPlayTime(1234);
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateSubscriptionExpired>(&player(), expired(true))));
    sc::SubscriptionPaymentSuccessful paid;
    paid.set_has_limit(false);  // no new_limit_for_playing_seconds: not "no time left"
    ASSERT_EQ(post<ArgsMessageBase<sc::SubscriptionPaymentSuccessful>>(PLAYERMSG_SUBSCRIPTION_PAYMENT_SUCCESSFUL, paid),
              KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(player().remainingPlaySeconds(), 1234);
    EXPECT_EQ(current_name(), "running");
}

TEST_F(TimeStatesTest, ExpiredClosesAtOnceAfterAFailedPayment)
{
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateSubscriptionExpired>(&player(), expired(true))));
    ASSERT_EQ(command(PlayerStateSubscriptionExpired::kContinue), KR_PLAYER_STEP_CONTINUE);
    // The request has its own type, CS_SUBSCRIPTION_CONTINUE, different from the one the limit
    // notice sends.
    EXPECT_TRUE(sent_on_game_controller(protocol::CS_SUBSCRIPTION_CONTINUE));

    ASSERT_EQ(post<ArgsMessageBase<sc::SubscriptionPaymentFailed>>(PLAYERMSG_SUBSCRIPTION_PAYMENT_FAILED,
                                                                    payment_failed()),
              KR_PLAYER_STEP_CONTINUE);
    // Before the failure a close of expired(true) would tell the server. Once the payment has
    // failed, the same command ends the session without that notice, although payment was offered.
    ASSERT_EQ(command(ServiceNoticeState::kCloseCommand), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current_name(), "finalization");
    EXPECT_FALSE(close_notice_sent());
}

TEST_F(TimeStatesTest, AnExtensionErrorEndsTheSessionWithTheServicesTexts)
{
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateGameTime>(&player(), game_time(true))));
    ASSERT_EQ(command(PlayerStateGameTime::kRenew), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(sent_on_game_controller(protocol::CS_EXTEND_SUBSCRIPTION));

    // The two strings are the title and then the text. The state passes them on unchanged to
    // finalization, together with its own error code.
    ASSERT_EQ(post<GameTimeSubscriptionErrorMessage>("Cannot extend", "Try later"), KR_PLAYER_STEP_CONTINUE);
    // The code, title and text are read through TestState, the double that stands in for the
    // finalization state. The cast gives null for any other state, so it is checked before it is
    // used.
    auto* finalization = dynamic_cast<TestState*>(player().currentState());
    ASSERT_NE(finalization, nullptr);
    EXPECT_EQ(finalization->name(), "finalization");
    EXPECT_EQ(finalization->code, PlayerErrorGameTimeSubscription);
    EXPECT_EQ(finalization->title, "Cannot extend");
    EXPECT_EQ(finalization->text, "Try later");
}

TEST_F(TimeStatesTest, TheServerIsToldOfTheCloseOnlyWherePaymentOrExtensionWasOffered)
{
    // Each notice appears twice, differing only in its flag, so the expected result can depend on
    // nothing else. The states are made by functions because each one needs the Player of its own
    // launch, which does not exist yet when the table is built.
    const struct Case {
        const char* name;
        std::function<std::unique_ptr<AbstractPlayerState>(StateHost*)> make;
        bool soft;
    } cases[] = {
        {"game time, extension offered", [](StateHost* h) { return std::make_unique<PlayerStateGameTime>(h, game_time(true)); }, true},
        {"game time, no extension", [](StateHost* h) { return std::make_unique<PlayerStateGameTime>(h, game_time(false)); }, false},
        {"limit, payment offered", [](StateHost* h) { return std::make_unique<PlayerStateSubscriptionLimit>(h, limit(true)); }, true},
        {"limit, no payment", [](StateHost* h) { return std::make_unique<PlayerStateSubscriptionLimit>(h, limit(false)); }, false},
        {"expired, payment offered", [](StateHost* h) { return std::make_unique<PlayerStateSubscriptionExpired>(h, expired(true)); }, true},
        {"expired, no payment", [](StateHost* h) { return std::make_unique<PlayerStateSubscriptionExpired>(h, expired(false)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended in finalization, so each case begins with a new launch. As in
        // SetUp(), the first step must run before player() is used, and enter() then clears the
        // events, so a close notice from one case cannot satisfy the next.
        ASSERT_NO_FATAL_FAILURE(start_launch());
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        ASSERT_NO_FATAL_FAILURE(enter(c.make(&player())));
        ASSERT_EQ(command(ServiceNoticeState::kCloseCommand), KR_PLAYER_STEP_CONTINUE);
        EXPECT_EQ(close_notice_sent(), c.soft);
        EXPECT_EQ(current_name(), "finalization");
        // The click is counted the same way whether or not the server is told.
        EXPECT_EQ(ga_actions(), std::vector<int>{GAEA_CLICK_CLOSE_BTN});
    }
}

TEST_F(TimeStatesTest, EveryExitUnpinsTheLoaderAndClosesTheModal)
{
    // Follows the successful extension as the way out. The renew command and the processing
    // message come first, so that a loader is up when the state is left.
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateGameTime>(&player(), game_time(true))));
    ASSERT_EQ(command(PlayerStateGameTime::kRenew), KR_PLAYER_STEP_CONTINUE);
    ASSERT_EQ(post<ArgsMessageBase<std::string>>(PLAYERMSG_EXTEND_SUBSCRIPTION_PROCESSING, std::string("Paying")),
              KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::LoaderProgress, "Paying", 0)));

    // Without this reset, an unpinning or a closed modal from the earlier steps could satisfy the
    // checks after the success message.
    world().reset_events();
    ASSERT_EQ(post<ArgsMessageBase<std::string>>(PLAYERMSG_EXTEND_SUBSCRIPTION_SUCCESS, std::string("Extended")),
              KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current_name(), "running");
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::RemainingTimeShown, {}, 1)));
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::LoaderPinned, {}, 0)));
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::ModalClosed)));
}

TEST_F(TimeStatesTest, EveryWayBackToTheGameRestartsTheCountdownBeforeTheRunningState)
{
    // Both answers are declared ahead of the table because its lambdas capture them by reference
    // and run only in the loop below.
    sc::SubscriptionLimitPaymentSuccessful limit_paid;
    limit_paid.set_new_limit_for_playing_seconds(600);
    sc::SubscriptionPaymentSuccessful subscription_paid;
    subscription_paid.set_new_limit_for_playing_seconds(900);
    const struct Case {
        const char* name;
        std::function<std::unique_ptr<AbstractPlayerState>(StateHost*)> make;
        std::function<void()> go_on;  // the user's or the service's way back to the game
    } cases[] = {
        {"trial, continue",
         [](StateHost* h) { return std::make_unique<PlayerStateTrialTime>(h, trial()); },
         [this] {
             // The order matters: the continue button is disabled until this message has been
             // handled, so the command alone would leave the trial notice current. Each of the two
             // calls runs its own step.
             post<SimpleMessage>(PLAYERMSG_TRIAL_GAME_CONTINUE);
             command(PlayerStateTrialTime::kContinue);
         }},
        {"game time, extended",
         [](StateHost* h) { return std::make_unique<PlayerStateGameTime>(h, game_time(true)); },
         [this] { post<ArgsMessageBase<std::string>>(PLAYERMSG_EXTEND_SUBSCRIPTION_SUCCESS, std::string("Extended")); }},
        {"limit, paid",
         [](StateHost* h) { return std::make_unique<PlayerStateSubscriptionLimit>(h, limit(true)); },
         [&] {
             post<ArgsMessageBase<sc::SubscriptionLimitPaymentSuccessful>>(
                 PLAYERMSG_SUBSCRIPTION_LIMIT_PAYMENT_SUCCESSFUL, limit_paid);
         }},
        {"expired, paid",
         [](StateHost* h) { return std::make_unique<PlayerStateSubscriptionExpired>(h, expired(true)); },
         [&] {
             post<ArgsMessageBase<sc::SubscriptionPaymentSuccessful>>(PLAYERMSG_SUBSCRIPTION_PAYMENT_SUCCESSFUL,
                                                                      subscription_paid);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_launch());
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        ASSERT_NO_FATAL_FAILURE(enter(c.make(&player())));
        // The results of the steps inside go_on() are not returned, so the check of the current
        // state that follows is what catches a way back that failed.
        c.go_on();
        ASSERT_EQ(current_name(), "running");
        // The countdown may have stopped itself at 0 while the notice was up.
        const int timer_on = world().index_of(happened(WorldEvent::Kind::ControllerAsked, "setTimerEnabled", 1));
        // Has to come before the comparison: a negative index for a timer that was not enabled
        // would count as earlier than the running state and pass.
        ASSERT_GE(timer_on, 0);
        // Events are recorded in order, so a smaller index means earlier. For example, a timer
        // enabled at index 2 and the running state activated at index 5 passes, the reverse fails.
        EXPECT_LT(timer_on, world().index_of(activated("running")));
    }
}

TEST_F(TimeStatesTest, TheExperimentalGroupIsSentToTheWeeklyTariffWhenItsGameTimeEnds)
{
    jx::network::protocol::mc::DirectionPlay direction;
    direction.set_region_code("cis");
    // Membership of the group comes from the cohort in the manager's DirectionPlay answer, so the
    // test goes through that message and does not set the group directly.
    direction.add_kohorts(SubscriptionExperimentCodes().experimental_cohort);
    ASSERT_EQ(post<ServerMessageBase<jx::network::protocol::mc::DirectionPlay>>(PLAYERMSG_DIRECTION_PLAY, direction),
              KR_PLAYER_STEP_CONTINUE);
    // A precondition: outside the group the final address check would be testing something else.
    ASSERT_TRUE(player().subscriptionExperiment().is_experimental_group());

    jx::network::protocol::sc::GamePlayEnd end;
    end.set_header("Time is up");
    end.set_message("Renew");
    // This address must not be the one opened. It is set so that the test shows the experiment's
    // tariff page taking precedence over the address the server sent.
    end.set_url_select_subscription("https://shop.example/select");
    end.set_need_show_extend_subscription(false);
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<PlayerStateGameTime>(&player(), end)));
    ASSERT_EQ(command(PlayerStateGameTime::kSelectAtOnce), KR_PLAYER_STEP_CONTINUE);
    PlayerUrlAndLanguageSettings& urls = player().urlSettings();
    // The expected address is put together from the Player's current website and language settings
    // plus the experiment's tariff code, so the test does not depend on which language is set.
    EXPECT_EQ(opened_url(), urls.websiteUrl() + urls.languageCode() + "/steps/select_ps/?tariff=" + SubscriptionExperimentCodes().select_tariff);
    EXPECT_EQ(current_name(), "finalization");
}

}  // namespace
