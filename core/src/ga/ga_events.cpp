/*
 * Turns category and action numbers into fixed texts by using the number as an array index, with
 * null for a number outside the table.
 */
#include "ga/ga_events.h"

namespace {

// The position is the number, so the order has to follow the category enum: index 0 is the
// placeholder for no category and index 1 is "StartClient". A new category needs its text at the
// same position.
const char* const kCategoryTexts[] = {
    "GAEC_NONE",
    "StartClient",
    "ShowConnectedServer",
    "ShowLetsGo",
    "StartPlay",
    "MessageBuySubscription",
    "MessageEndTrial",
    "MessageInactiveTimeout",
    "ErrorAllServersBusy",
    "ErrorAuth",
    "ErrorGame",
    "ErrorCannotCreateSpeedTest",
    "ErrorDBUnavailable",
    "ErrorCrashGame",
    "ErrorCannotOpenSession",
    "ErrorCannotCreateSession",
    "ErrorCannotChangePlayer",
    "ErrorUnknownClientSoftware",
    "ErrorServiceUpdate",
    "ErrorProfilesError",
    "ErrorPlayerRemoteHostNotResponding",
    "ErrorInternal",
    "ErrorInitDirectX",
    "ErrorFirewall",
    "ErrorCannotUpdate",
    "ErrorGameNotFound",
    "ErrorGameTimeSubscriptionError",
    "VirtualKeyboard",
    "VirtualMouse",
    "ShowServerSearching",
    "ShowQueue",
    "ShowServerLoading",
    "ShowGameLoading",
    "ShowLimit",
    "ShowLimitErrorNoMoney",
    "ShowSubscriptionPartOfDayExpired",
    "ShowSubscriptionExpired",
    "ShowSubscriptionErrorNoMoney",
    "UdpIsNotAllowed",
    "ShowSubscriptionChangeByHotkey",
};
// This catches a missing or surplus text at compile time. It cannot notice two swapped texts, so
// the order is up to whoever edits the table.
static_assert(sizeof kCategoryTexts / sizeof kCategoryTexts[0] == GAEC_LAST + 1, "one text per category");

const char* const kActionTexts[] = {
    "Open",
    "ClickCloseWindow",
    "CtrlAlt",
    "AltEnter",
    "ClickCloseBtn",
    "ClickBuyBtn",
    "ClickNextBtn",
    "ClickRepeatBtn",
    "ClickSayErrorBtn",
    "Close",
    "ClickRenewBtn",
    "ClickGoPlay",
    "ClickGetOtherPayment",
    "ClickChangeSubscription",
};
static_assert(sizeof kActionTexts / sizeof kActionTexts[0] == GAEA_LAST + 1, "one text per action");

}  // namespace

const char* ga_category_text(int32_t category)
{
    // The range test runs before the array is touched. The table holds 40 texts, so 39 is the last
    // valid category, and -1 or 40 gives null.
    return category >= 0 && category <= GAEC_LAST ? kCategoryTexts[category] : nullptr;
}

const char* ga_action_text(int32_t action)
{
    // Action 0 gives "Open", 13 gives "ClickChangeSubscription", and 14 gives null.
    return action >= 0 && action <= GAEA_LAST ? kActionTexts[action] : nullptr;
}
