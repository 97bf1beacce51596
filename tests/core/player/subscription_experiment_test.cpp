// The change-subscription experiment: what the manager's direction tells it, when its hot key
// counts, and the offer screen.

#include <cstring>

#include "ga/ga_events.h"
#include "input/input_state.h"
#include "network.manager-client.pb.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/experiments/subscription_hotkey.h"
#include "player/player_messages.h"
#include "player/player_url_and_language_settings.h"
#include "service_states_fixture.h"

namespace {

// The tests index the hourly and weekly lists of this table at the same position, so an expected
// tariff follows the table instead of being spelled out in each row.
const SubscriptionExperimentCodes kCodes;

// A product code equal to entry i of the hourly list selects entry i of the weekly list, and only
// entry 0 counts as country zero. A code that matches nothing gets the same country and tariff as
// entry 0 but is not a training subscription, so the training flag is what tells the two apart.
// The row with an added "X" shows that the whole code is compared, not its beginning.
TEST(SubscriptionExperiment, TheProductCodeChoosesTheCountryAndTheWeeklyTariff)
{
    const struct {
        std::string product;
        bool training;
        bool country_zero;
        std::string week_tariff;
    } cases[] = {
        {kCodes.hourly_tariffs[0], true, true, kCodes.weekly_tariffs[0]},
        {kCodes.hourly_tariffs[1], true, false, kCodes.weekly_tariffs[1]},
        {kCodes.hourly_tariffs[2], true, false, kCodes.weekly_tariffs[2]},
        {"hour_eu", true, false, kCodes.weekly_tariffs[1]},  // upper-cased before the comparison
        {kCodes.hourly_tariffs[1] + "X", false, true, kCodes.weekly_tariffs[0]},
        {"", false, true, kCodes.weekly_tariffs[0]},
    };
    // The lower-case row spells its code out by hand. This guard stops the test if entry 1 ever
    // gets another text, because that row would then no longer exercise the case conversion.
    ASSERT_EQ(kCodes.hourly_tariffs[1], "HOUR_EU");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        hotkey_change_subscription experiment;
        experiment.set_training_subscription_flag(c.product);
        // With the offer allowed and 60 seconds left, well inside the 2700-second window, the
        // product code alone decides whether the check succeeds.
        experiment.set_offer_allowed(true);
        EXPECT_EQ(experiment.check_offer_time(60), c.training);
        EXPECT_EQ(experiment.is_active(), c.training);
        EXPECT_EQ(experiment.is_country_zero(), c.country_zero);
        EXPECT_EQ(experiment.week_tariff(), c.week_tariff);
    }
}

// The region is compared without regard to case, and so is the cohort. The experimental flag needs
// both: the last row carries the right cohort, but its region is EU, so both flags stay false.
TEST(SubscriptionExperiment, RegionAndCohortsSetTheCisAndExperimentalFlags)
{
    const struct {
        const char* name;
        std::string region;
        std::vector<std::string> cohorts;
        bool cis;
        bool experimental;
    } cases[] = {
        {"cis in lower case, no cohorts", "cis", {}, true, false},
        {"cis with the cohort in lower case", "CIS", {"other", "week_offer"}, true, true},
        {"cis with other cohorts", "CIS", {"other"}, true, false},
        {"another region", "EU", {kCodes.experimental_cohort}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hotkey_change_subscription experiment;
        experiment.set_user_info(c.region, c.cohorts);
        EXPECT_EQ(experiment.is_cis_region(), c.cis);
        EXPECT_EQ(experiment.is_experimental_group(), c.experimental);
    }
}

TEST(SubscriptionExperiment, TheOfferArmsAtMost2700SecondsBeforeTheEndAndOnlyOnce)
{
    hotkey_change_subscription experiment;
    experiment.set_training_subscription_flag(kCodes.hourly_tariffs[0]);
    EXPECT_FALSE(experiment.check_offer_time(10));  // no picture yet: not allowed
    experiment.set_offer_allowed(true);
    // One second outside the window. A refused check leaves the experiment inactive, and the next
    // one at exactly 2700 shows that the limit itself is included.
    EXPECT_FALSE(experiment.check_offer_time(2701));
    EXPECT_FALSE(experiment.is_active());
    EXPECT_TRUE(experiment.check_offer_time(2700));
    EXPECT_TRUE(experiment.is_active());

    // Opening the offer withdraws the badge for good; the hot key stays armed.
    experiment.set_offer_shown(true);
    // Allowing the offer again does not bring the badge back: 100 seconds is inside the window,
    // yet the check is refused because the offer has been shown.
    experiment.set_offer_allowed(true);
    EXPECT_FALSE(experiment.check_offer_time(100));
    // The reset clears the shown flag only. The active flag survives it, which is what lets the
    // hot key open the offer again after it was closed.
    experiment.reset_offer();
    EXPECT_FALSE(experiment.is_offer_shown());
    EXPECT_TRUE(experiment.is_active());
}

class SubscriptionHotkeyTest : public ServiceStatesTest {
protected:
    // Builds a snapshot in which both keys go down in this step. The structure is zeroed first
    // because the press functions record onto what it already holds, and stack leftovers would
    // look like other keys.
    kr_input_state ctrl_f3()
    {
        kr_input_state input;
        std::memset(&input, 0, sizeof input);
        kr_input_key_press(&input, subscription_hotkey::kLeftCtrlKey, 0);
        kr_input_key_press(&input, subscription_hotkey::kF3Key, 0);
        return input;
    }

    // Brings the experiment to the point where the hot key can count: the direction message
    // delivers the product code, then the offer is allowed and checked at the edge of its window.
    // It contains a fatal assertion, which returns from this helper only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void direct(const std::string& product)
    {
        jx::network::protocol::mc::DirectionPlay direction;
        direction.set_product_shipment_code(product);
        ASSERT_EQ(post<ServerMessageBase<jx::network::protocol::mc::DirectionPlay>>(PLAYERMSG_DIRECTION_PLAY,
                                                                                   direction),
                  KR_PLAYER_STEP_CONTINUE);
        hotkey_change_subscription& experiment = player().subscriptionExperiment();
        experiment.set_offer_allowed(true);
        // The result is not checked here, because a product that matches no hourly tariff is meant
        // to stay unarmed.
        experiment.check_offer_time(hotkey_change_subscription::kOfferSeconds);
    }
};

TEST_F(SubscriptionHotkeyTest, AnUnmatchedProductLeavesCtrlF3ToTheGame)
{
    ASSERT_NO_FATAL_FAILURE(direct("DAY_PASS"));
    ASSERT_NO_FATAL_FAILURE(enter(make_test_state(player(), "running", PlayerStateIdRunning)));
    kr_input_state input = ctrl_f3();
    // The refusal must also leave the snapshot alone, so both the held Ctrl and the transition of
    // F3 are looked at afterwards.
    EXPECT_FALSE(takeSubscriptionHotkey(player().subscriptionExperiment(), player(), current_id(), input));
    EXPECT_NE(input.key_states[subscription_hotkey::kLeftCtrlKey], 0);
    EXPECT_NE(input.key_transitions[subscription_hotkey::kF3Key], 0);
}

TEST_F(SubscriptionHotkeyTest, CtrlF3OpensAndClosesTheOfferAndNeverReachesTheGame)
{
    ASSERT_NO_FATAL_FAILURE(direct(kCodes.hourly_tariffs[0]));
    ASSERT_NO_FATAL_FAILURE(enter(make_test_state(player(), "running", PlayerStateIdRunning)));

    kr_input_state input = ctrl_f3();
    // Taking the hot key clears both keys from the snapshot, which is how the game is kept from
    // seeing them. The player's state is then checked after one step has run.
    EXPECT_TRUE(takeSubscriptionHotkey(player().subscriptionExperiment(), player(), current_id(), input));
    EXPECT_EQ(input.key_states[subscription_hotkey::kLeftCtrlKey], 0);
    EXPECT_EQ(input.key_transitions[subscription_hotkey::kF3Key], 0);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current_id(), PlayerStateIdSubscriptionHotkey);
    EXPECT_TRUE(player().subscriptionExperiment().is_offer_shown());
    EXPECT_EQ(ga_categories_opened(), std::vector<int>{GAEC_SHOW_SUBSCRIPTION_CHANGE_BY_HOTKEY});

    // The first call zeroed the keys in this snapshot, so a second press needs a freshly built
    // one. The same chord now closes the offer and returns to the state that was running before
    // it.
    input = ctrl_f3();
    EXPECT_TRUE(takeSubscriptionHotkey(player().subscriptionExperiment(), player(), current_id(), input));
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current_name(), "running");
    EXPECT_FALSE(player().subscriptionExperiment().is_offer_shown());

    // Only in the game or on the offer: elsewhere the keys stay the game's.
    input = ctrl_f3();
    // The experiment is still armed and the keys are pressed, so the state id passed in is the
    // only reason for the refusal.
    EXPECT_FALSE(takeSubscriptionHotkey(player().subscriptionExperiment(), player(), PlayerStateIdGameTime, input));
}

// Only a press of F3 acts: a tap within one step opens the offer, the release of the press that
// opened it (Ctrl still held) leaves it open.
TEST_F(SubscriptionHotkeyTest, APressOfF3ActsAndItsReleaseDoesNot)
{
    ASSERT_NO_FATAL_FAILURE(direct(kCodes.hourly_tariffs[0]));
    ASSERT_NO_FATAL_FAILURE(enter(make_test_state(player(), "running", PlayerStateIdRunning)));

    kr_input_state input = ctrl_f3();
    // The key is up again at the end of the snapshot, so looking at its final state alone would
    // miss the tap. The transitions still show that it went down.
    kr_input_key_release(&input, subscription_hotkey::kF3Key, 0);
    EXPECT_TRUE(takeSubscriptionHotkey(player().subscriptionExperiment(), player(), current_id(), input));
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current_id(), PlayerStateIdSubscriptionHotkey);

    // The held states are written directly, which records no transition. The release is then the
    // only change of F3 in this snapshot, as it is when the opening press ends in a later step.
    std::memset(&input, 0, sizeof input);
    input.key_states[subscription_hotkey::kLeftCtrlKey] = 1;
    input.key_states[subscription_hotkey::kF3Key] = 1;
    kr_input_key_release(&input, subscription_hotkey::kF3Key, 0);
    EXPECT_FALSE(takeSubscriptionHotkey(player().subscriptionExperiment(), player(), current_id(), input));
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current_id(), PlayerStateIdSubscriptionHotkey);
}

TEST_F(SubscriptionHotkeyTest, OnlyAPressOfF3WithCtrlHeldIsTheHotKey)
{
    ASSERT_NO_FATAL_FAILURE(direct(kCodes.hourly_tariffs[0]));
    ASSERT_NO_FATAL_FAILURE(enter(make_test_state(player(), "running", PlayerStateIdRunning)));
    using subscription_hotkey::kF3Key;
    using subscription_hotkey::kLeftCtrlKey;
    struct Case {
        const char* name;
        bool ctrl_held;
        bool f3_held;
        uint8_t f3_transitions;
        bool taken;
    };
    // The final state and the number of transitions together tell whether F3 went down. Up after 1
    // transition means it began down and was only released; up after 2 means it began up and was
    // tapped. Down after 1 or 3 includes a press, while down after 0 was merely held.
    const Case cases[] = {
        {"F3 pressed with Ctrl held", true, true, 1, true},
        {"F3 pressed and released and pressed again", true, true, 3, true},
        {"F3 released with Ctrl held", true, false, 1, false},
        {"F3 tapped within the step", true, false, 2, true},
        {"F3 held from before", true, true, 0, false},
        {"F3 pressed without Ctrl", false, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kr_input_state input;
        std::memset(&input, 0, sizeof input);
        input.key_states[kLeftCtrlKey] = c.ctrl_held ? 1 : 0;
        input.key_states[kF3Key] = c.f3_held ? 1 : 0;
        input.key_transitions[kF3Key] = c.f3_transitions;
        // The state id is a constant and no step runs between rows, so an earlier row that was
        // taken does not change the state that later rows are judged in.
        EXPECT_EQ(takeSubscriptionHotkey(player().subscriptionExperiment(), player(), PlayerStateIdRunning, input),
                  c.taken);
        // What is not the hot key reaches the game untouched.
        if (!c.taken) {
            EXPECT_EQ(input.key_transitions[kF3Key], c.f3_transitions);
        }
    }
}

TEST_F(SubscriptionHotkeyTest, BuyingOnTheSecondCountrysOfferOpensItsEnglishPageAndStops)
{
    ASSERT_NO_FATAL_FAILURE(direct(kCodes.hourly_tariffs[1]));
    hotkey_change_subscription& experiment = player().subscriptionExperiment();
    // The state receives its tariff and country when it is built, so the direction must have been
    // handled first. Entry 1 is not country zero, which leads to the "en/" page with the second
    // weekly tariff.
    ASSERT_NO_FATAL_FAILURE(enter(std::make_unique<player_state_subscription_hotkey>(
        &player(), experiment.week_tariff(), experiment.is_country_zero())));

    ASSERT_EQ(command(player_state_subscription_hotkey::kBuy), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(opened_url(),
              player().urlSettings().websiteUrl() + "en/steps/buy/?tariff=" + kCodes.weekly_tariffs[1]);
    EXPECT_EQ(ga_actions(), std::vector<int>{GAEA_CLICK_GET_OTHER_PAYMENT});
    // The session closes through the stop sequence: the server is told first.
    EXPECT_TRUE(close_notice_sent());
    EXPECT_EQ(current_name(), "finalization");
    EXPECT_FALSE(experiment.is_offer_shown());
}

}  // namespace
