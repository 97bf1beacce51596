/*
 * Passes the step participants' requests on to the StateHost, so that they need not know the
 * states or the GUI classes. Nothing is cached: the GUI and the current state are looked up at
 * each call, so a change is seen at once.
 */
#include "player/step/step_host.h"

#include "player/experiments/hotkey_change_subscription.h"
#include "player/experiments/subscription_hotkey.h"
#include "player/player_gui.h"
#include "player/state_host.h"

GuiFrame* StateHostStepHost::guiFrame()
{
    AbstractPlayerGUI* gui = host_.gui();
    return gui ? gui->frame() : nullptr;
}

void StateHostStepHost::sendGAEvent(int32_t category, int32_t action) { host_.sendGAEventInCategory(category, action); }

void StateHostStepHost::requestInputFlush() { host_.requestInputFlush(); }

PlayerStatistics& StateHostStepHost::statistics() { return host_.statistics(); }

const std::string& StateHostStepHost::sessionText() const { return host_.getSessionText(); }

int32_t StateHostStepHost::buildNumber() const { return host_.buildNumber(); }

const std::string& StateHostStepHost::versionSuffix() const { return host_.versionSuffix(); }

bool StateHostStepHost::udpInputsInUse() const { return host_.udpInputsInUse(); }

bool StateHostStepHost::takeSubscriptionHotkey(kr_input_state& input)
{
    const AbstractPlayerState* current = host_.currentState();
    // Without a current state the result is false and the snapshot stays untouched. The :: is
    // needed because the member of the same name hides the free function.
    return current && ::takeSubscriptionHotkey(host_.subscriptionExperiment(), host_, current->id(), input);
}

hotkey_change_subscription& StateHostStepHost::subscriptionExperiment() { return host_.subscriptionExperiment(); }
