/*
 * Keeps the GUI language and the web addresses, and derives the language-dependent ones from them.
 * The all-busy FAQ address is stored, so changes of the site or the language go through
 * rebuildAllBusyFaqUrl, while the support, payment and demo pages are put together on each call
 * from the current values.
 */
#include "player/player_url_and_language_settings.h"

#include <strings.h>

#include "logger/logger.h"


namespace {

constexpr const char* kRestApiPath = "/rest/KorvaneAPI.svc/";
constexpr const char* kCloudGamesApiPath = "/rest/CirroluxAPI.svc/v1/";
constexpr const char* kAllBusyFaqPath = "redirectTo/faq/allbusy/";

std::string with_trailing_slash(const std::string& url)
{
    return !url.empty() && url.back() == '/' ? url : url + "/";
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again and the loop ends.
void replace_every(std::string& text, const std::string& pattern, const std::string& replacement)
{
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacement.size()))
        text.replace(at, pattern.size(), replacement);
}

std::string api_url(const std::string& host, const char* path) { return "https://" + host + path; }

}  // namespace

// select_payment_url_ copies website_url_, which works because the site is declared, and so
// initialised, before it. It is a copy: a later setWebsiteUrl leaves the payment address as it is.
// The update address starts empty.
PlayerUrlAndLanguageSettings::PlayerUrlAndLanguageSettings(const SettingsView& settings)
    : website_url_(settings.text(KR_ENV_SERVICE_SITE_URL)),
      support_email_(KR_SUPPORT_EMAIL_EN),
      rest_api_url_(api_url(settings.text(KR_ENV_SERVICE_API_HOST), kRestApiPath)),
      cloud_games_api_url_(api_url(settings.text(KR_ENV_SERVICE_API_HOST), kCloudGamesApiPath)),
      select_payment_url_(website_url_)
{
    rebuildAllBusyFaqUrl();
}

void PlayerUrlAndLanguageSettings::setLanguage(const std::string& language)
{
    GUILanguage selected;
    const char* text = language.c_str();
    if (strcasecmp(text, "ru") == 0 || strcasecmp(text, "russian") == 0)
        selected = GUI_LANGUAGE_RUSSIAN;
    else if (strcasecmp(text, "en") == 0 || strcasecmp(text, "english") == 0)
        selected = GUI_LANGUAGE_ENGLISH;
    else
        return;
    if (selected == language_)
        return;
    language_ = selected;
    support_email_ = language_ == GUI_LANGUAGE_RUSSIAN ? KR_SUPPORT_EMAIL_RU : KR_SUPPORT_EMAIL_EN;
    rebuildAllBusyFaqUrl();
}

const char* PlayerUrlAndLanguageSettings::languageCode() const
{
    return language_ == GUI_LANGUAGE_RUSSIAN ? "ru" : "en";
}

void PlayerUrlAndLanguageSettings::setWebsiteUrl(const std::string& url)
{
    if (url == website_url_)
        return;
    website_url_ = url;
    rebuildAllBusyFaqUrl();
}

void PlayerUrlAndLanguageSettings::setUpdateApiUrl(const std::string& url)
{
    if (url != update_api_url_)
        update_api_url_ = url;
}

void PlayerUrlAndLanguageSettings::setSelectPaymentUrl(const std::string& url) { select_payment_url_ = url; }

// The placeholders are filled with the site and language of this moment and are then gone. After a
// later change rebuildAllBusyFaqUrl decides whether the result still fits.
void PlayerUrlAndLanguageSettings::setAllBusyFaqUrl(const std::string& url_template)
{
    std::string url = url_template;
    replace_every(url, "%site_url%", website_url_);
    replace_every(url, "%language%", languageCode());
    all_busy_faq_url_ = url;
}

void PlayerUrlAndLanguageSettings::set_url_all_api_from_type(const std::string& host)
{
    if (host.empty())
        return;
    rest_api_url_ = api_url(host, kRestApiPath);
    cloud_games_api_url_ = api_url(host, kCloudGamesApiPath);
    KR_LOG(KR_LOG_DEBUG, "set korvane api = %s", rest_api_url_.c_str());
    KR_LOG(KR_LOG_DEBUG, "set cirrolux api = %s", cloud_games_api_url_.c_str());
}

std::string PlayerUrlAndLanguageSettings::supportSiteUrl() const
{
    const char* prefix = language_ == GUI_LANGUAGE_RUSSIAN ? "support." : "en.support.";
    std::string url = website_url_;
    const size_t scheme_end = url.find("://");
    url.insert(scheme_end == std::string::npos ? 0 : scheme_end + 3, prefix);
    return url;
}

std::string PlayerUrlAndLanguageSettings::supportPageUrl() const
{
    return with_trailing_slash(website_url_) + languageCode() + "/support/";
}

std::string PlayerUrlAndLanguageSettings::shortPaymentUrl() const
{
    return website_url_ + languageCode() + "/shortpayment/";
}

std::string PlayerUrlAndLanguageSettings::demoGamePageUrl() const
{
    return website_url_ + languageCode() + "/game/Fortnite/";
}

void PlayerUrlAndLanguageSettings::rebuildAllBusyFaqUrl()
{
    // An address the manager sent for this site and language stays. The language is a path
    // element: as a bare substring "ru" would match a site such as "https://korvane.ru/".
    const std::string language_element = std::string("/") + languageCode() + "/";
    if (all_busy_faq_url_.find(website_url_) != std::string::npos &&
        all_busy_faq_url_.find(language_element) != std::string::npos)
        return;
    all_busy_faq_url_ = with_trailing_slash(website_url_) + languageCode() + "/" + kAllBusyFaqPath;
}
