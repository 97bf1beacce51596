#pragma once
// The GUI language and every web address the client opens or calls: the service's site and
// the pages derived from it, the update address, the payment pages, the support pages and the
// two REST API base addresses. The manager may change several of them during a session.
// Player thread only.

#include <string>

#include "player/player_gui.h"
#include "player/settings_view.h"

class PlayerUrlAndLanguageSettings {
public:
    // The site and the API host come from the settings.
    explicit PlayerUrlAndLanguageSettings(const SettingsView& settings);

    // "ru" or "russian" selects Russian, "en" or "english" English, ignoring case; any other
    // text changes nothing. A change also selects that language's support e-mail address and
    // rebuilds the all-busy FAQ address.
    void setLanguage(const std::string& language);
    // "ru" for Russian, "en" otherwise.
    const char* languageCode() const;

    void setWebsiteUrl(const std::string& url);
    void setUpdateApiUrl(const std::string& url);
    void setSelectPaymentUrl(const std::string& url);
    // Every "%site_url%" becomes the site address and every "%language%" the language code.
    void setAllBusyFaqUrl(const std::string& url_template);
    // Both REST API base addresses on the given host; an empty host is ignored.
    void set_url_all_api_from_type(const std::string& host);

    // "en.support." (English) or "support." (Russian) put right after the "://" of the site
    // address, or in front of it when it has none.
    std::string supportSiteUrl() const;
    // The site address, a "/" when it lacks one, then "en/support/" or "ru/support/".
    std::string supportPageUrl() const;
    // The site address, the language code and "/shortpayment/" (no "/" is added).
    std::string shortPaymentUrl() const;
    // The site address, the language code and "/game/Fortnite/" (no "/" is added).
    std::string demoGamePageUrl() const;

    GUILanguage language() const { return language_; }
    const std::string& websiteUrl() const { return website_url_; }
    const std::string& updateApiUrl() const { return update_api_url_; }
    const std::string& supportEmail() const { return support_email_; }
    const std::string& allBusyFaqUrl() const { return all_busy_faq_url_; }
    const std::string& restApiUrl() const { return rest_api_url_; }
    const std::string& cloudGamesApiUrl() const { return cloud_games_api_url_; }
    const std::string& selectPaymentUrl() const { return select_payment_url_; }

private:
    void rebuildAllBusyFaqUrl();

    GUILanguage language_ = GUI_LANGUAGE_ENGLISH;
    std::string website_url_;
    std::string update_api_url_;
    std::string support_email_;
    std::string all_busy_faq_url_;
    std::string rest_api_url_;
    std::string cloud_games_api_url_;
    std::string select_payment_url_;
};
