/*
 * Turns the experiment's key chord into opening or closing the offer screen, and carries out the
 * two commands of that screen. The chord is checked against the experiment and the current state
 * before the snapshot is changed, so a refused chord still reaches the game. Both ways of closing
 * call resumePlaying on the host, while buying stops the player. The shown flag in the experiment
 * has to follow each of these changes.
 */
#include "player/experiments/subscription_hotkey.h"

#include "ga/ga_events.h"
#include "input/input_state.h"
#include "input/input_transitions.h"
#include "logger/logger.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/player_messages.h"
#include "player/player_url_and_language_settings.h"
#include "player/state_host.h"

bool takeSubscriptionHotkey(hotkey_change_subscription& experiment, StateHost& host, PlayerStateId current,
                            kr_input_state& input)
{
    using namespace subscription_hotkey;
    // Needs an earlier check_offer_time call that armed the key; until then the chord is an
    // ordinary game input.
    if (!experiment.is_active())
        return false;
    if (current != PlayerStateIdRunning && current != PlayerStateIdSubscriptionHotkey)
        return false;
    // A press of F3 with Ctrl down: its release must not close again what the press opened.
    if (!kr_input::key_chord_struck(input, {kLeftCtrlKey}, {kF3Key}))
        return false;
    // The game never sees the combination that opened or closed the offer.
    for (const uint32_t key : {kLeftCtrlKey, kF3Key}) {
        // Both arrays are cleared, because a transition left behind would still report the key
        // although its state reads as released.
        input.key_states[key] = 0;
        input.key_transitions[key] = 0;
    }
    // The same chord toggles: from the running game it opens the offer, from the offer it closes
    // it. Opening marks the offer as shown, which also withdraws the badge's permission, so
    // closing only has to clear the shown flag.
    if (current == PlayerStateIdRunning) {
        experiment.set_offer_shown(true);
        host.setNextState(std::make_unique<player_state_subscription_hotkey>(&host, experiment.week_tariff(),
                                                                             experiment.is_country_zero()));
    } else {
        host.resumePlaying();
        experiment.set_offer_shown(false);
    }
    return true;
}

// The tariff and site are kept as copies taken when the offer opens, so a later product change in
// the experiment does not alter an open offer.
player_state_subscription_hotkey::player_state_subscription_hotkey(StateHost* host, std::string week_tariff,
                                                                   bool russian_site)
    : AbstractPlayerState(host), mWeekTariff(std::move(week_tariff)), mRussianSite(russian_site)
{
}

void player_state_subscription_hotkey::activate(const PlayerStateContext&)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player entered state");
    mHost->setGACategory(GAEC_SHOW_SUBSCRIPTION_CHANGE_BY_HOTKEY);
}

void player_state_subscription_hotkey::deactivate(const PlayerStateContext&)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player leaved state");
}

void player_state_subscription_hotkey::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (command) {
    case kBuy: {
        mHost->sendGAEvent(GAEA_CLICK_GET_OTHER_PAYMENT);
        // The language code follows the website address with nothing put between them, so that
        // address must bring its own separator. A user of country type 1 gets the "en" pages with
        // tariff "WEEK_EU" under the default codes.
        const std::string url = mHost->urlSettings().websiteUrl() + (mRussianSite ? "ru" : "en") +
                                "/steps/buy/?tariff=" + mWeekTariff;
        mHost->subscriptionExperiment().reset_offer();
        mHost->navigateToUrl(url);
        // The stop is posted rather than carried out here, after the page was requested, so this
        // state is not torn down inside its own command.
        mHost->pool().post<SimpleMessage>(PLAYERMSG_STOP_PLAYER);
        break;
    }
    case kClose:
        mHost->subscriptionExperiment().reset_offer();
        mHost->sendGAEvent(GAEA_CLICK_CLOSE_BTN);
        mHost->resumePlaying();
        break;
    default:
        break;
    }
}
