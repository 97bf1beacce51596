/*
 * Decides whether the user belongs to the experiment and how far its offer has got. The product,
 * region and cohort setters can run in either order, since each writes its own fields. The offer
 * itself moves one way through the flags: allowed, then armed by check_offer_time, then shown,
 * which ends the permission. Codes from the service are upper-cased before comparison while the
 * configured ones are compared as they stand, so the configured codes must be upper case.
 */
#include "player/experiments/hotkey_change_subscription.h"

#include "helpers/string_helpers.h"
#include "logger/logger.h"

hotkey_change_subscription::hotkey_change_subscription(SubscriptionExperimentCodes codes) : mCodes(std::move(codes)) {}

void hotkey_change_subscription::set_training_subscription_flag(const std::string& product_shipment_code)
{
    KR_LOG(KR_LOG_DEBUG, "set product shipment code = %s", product_shipment_code.c_str());
    mProductShipmentCode = to_upper(product_shipment_code);
    // These values hold when no hourly tariff matches: country type 0 and the first weekly tariff,
    // but no training subscription. With the default codes "hour_eu" becomes "HOUR_EU", matches
    // index 1 and selects "WEEK_EU".
    mCountryType = 0;
    mWeekTariff = mCodes.weekly_tariffs[0];
    mTrainingSubscription = false;
    // Searched in country order: the first list holding the code decides the country.
    for (size_t country = 0; country < mCodes.hourly_tariffs.size(); ++country) {
        if (mProductShipmentCode == mCodes.hourly_tariffs[country]) {
            mCountryType = static_cast<int32_t>(country);
            mWeekTariff = mCodes.weekly_tariffs[country];
            mTrainingSubscription = true;
            break;
        }
    }
    KR_LOG(KR_LOG_DEBUG, "is training subscription = %d, country type = %d, week tariff = %s",
           mTrainingSubscription ? 1 : 0, mCountryType, mWeekTariff.c_str());
}

void hotkey_change_subscription::set_user_info(const std::string& region, const std::vector<std::string>& cohorts)
{
    KR_LOG(KR_LOG_DEBUG, "set user region = %s", region.c_str());
    mExperimentalGroup = false;
    if (to_upper(region) != mCodes.region) {
        KR_LOG(KR_LOG_DEBUG, "User region not compare: %s != %s", region.c_str(), mCodes.region.c_str());
        return;
    }
    for (const std::string& cohort : cohorts) {
        const std::string upper = to_upper(cohort);
        if (upper == mCodes.experimental_cohort) {
            KR_LOG(KR_LOG_DEBUG, "User is from experimantal group: region = %s, cohort = %s", region.c_str(),
                   upper.c_str());
            mExperimentalGroup = true;
            break;
        }
        KR_LOG(KR_LOG_DEBUG, "User cohort not compare %s != %s", upper.c_str(), mCodes.experimental_cohort.c_str());
    }
    mCisRegion = true;
}

bool hotkey_change_subscription::check_offer_time(int64_t remaining_seconds)
{
    // The limit is inclusive: 2700 seconds arm the hot key, 2701 do not. Nothing in this class
    // disarms it again, so it keeps working after the badge is gone.
    if (!mOfferAllowed || !mTrainingSubscription || remaining_seconds > kOfferSeconds)
        return false;
    mHotkeyArmed = true;
    return true;
}

void hotkey_change_subscription::set_offer_shown(bool shown)
{
    mOfferShown = shown;
    if (shown)
        mOfferAllowed = false;
}

void hotkey_change_subscription::set_offer_allowed(bool allowed)
{
    if (!allowed)
        mOfferAllowed = false;
    else if (!mHotkeyArmed)
        mOfferAllowed = true;
}

void hotkey_change_subscription::reset_offer()
{
    // Arming survives the reset. That is what makes set_offer_allowed(true), called for later
    // pictures, leave the permission withdrawn.
    set_offer_allowed(false);
    set_offer_shown(false);
}
