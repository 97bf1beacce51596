#pragma once
// The change-subscription experiment: users who play on one of the service's hourly tariffs are
// offered, once their remaining play time is short, a hot key (Left Ctrl + F3) that opens an
// offer of the weekly tariff. This class holds what the service told about the user (product,
// region, cohorts) and the offer's progress through the session; it draws and switches nothing
// itself. The region and cohort checks also choose the price and page other notices show.
//
// The Player owns one instance for the whole run. Player thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The service's codes the experiment compares with. Tariff and cohort codes are texts of the
// service; a deployment replaces them when the service renames its tariffs.
struct SubscriptionExperimentCodes {
    // One hourly tariff per country type (0, 1, 2), and the weekly tariff offered instead.
    std::array<std::string, 3> hourly_tariffs{{"HOUR_RU", "HOUR_EU", "HOUR_US"}};
    std::array<std::string, 3> weekly_tariffs{{"WEEK_RU", "WEEK_EU", "WEEK_US"}};
    std::string region = "CIS";
    std::string experimental_cohort = "WEEK_OFFER";
    // The tariff the game-time notice preselects for the experimental group.
    std::string select_tariff = "WEEK_RU";
};

class hotkey_change_subscription {
public:
    // The offer arms once this little play time is left.
    static constexpr int64_t kOfferSeconds = 2700;

    explicit hotkey_change_subscription(SubscriptionExperimentCodes codes = {});

    // The product the user plays on (mc::DirectionPlay's product shipment code), in any case.
    void set_training_subscription_flag(const std::string& product_shipment_code);
    // The user's region and cohorts (mc::DirectionPlay's region code and cohorts).
    void set_user_info(const std::string& region, const std::vector<std::string>& cohorts);

    // The hot key counts: armed, and the user is on one of the hourly tariffs.
    bool is_active() const { return mHotkeyArmed && mTrainingSubscription; }
    // Arms the hot key when the offer may be shown and at most kOfferSeconds are left; true
    // while the offer badge should be drawn instead of the remaining-time badge.
    bool check_offer_time(int64_t remaining_seconds);
    // Showing the offer also ends the permission to advertise it.
    void set_offer_shown(bool shown);
    // Permission comes once (with the first decoded picture) and only before the hot key is
    // armed; withdrawing it always counts.
    void set_offer_allowed(bool allowed);
    // The offer screen was left: the badge is not advertised again.
    void reset_offer();

    bool is_offer_shown() const { return mOfferShown; }
    const std::string& week_tariff() const { return mWeekTariff; }
    bool is_country_zero() const { return mCountryType == 0; }
    bool is_cis_region() const { return mCisRegion; }
    bool is_experimental_group() const { return mExperimentalGroup; }
    const SubscriptionExperimentCodes& codes() const { return mCodes; }

private:
    const SubscriptionExperimentCodes mCodes;
    int32_t mCountryType = 0;
    bool mHotkeyArmed = false;
    bool mOfferAllowed = false;
    bool mOfferShown = false;
    bool mTrainingSubscription = false;
    std::string mProductShipmentCode;
    std::string mWeekTariff;
    bool mExperimentalGroup = false;
    bool mCisRegion = false;
};
