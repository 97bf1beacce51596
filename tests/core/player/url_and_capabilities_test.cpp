// URL and language settings; capability names.

#include <gtest/gtest.h>

#include "log_capture.h"
#include "player/capabilities_factory.h"
#include "player/player_url_and_language_settings.h"

namespace {

using jx::network::protocol::CapabilitiesType;

// The addresses are read again after the language changes, without setting the site a second time,
// so they have to follow both settings.
TEST(UrlSettings, DerivedAddressesFollowTheSiteAndLanguage)
{
    PlayerUrlAndLanguageSettings settings(environmentSettings());
    settings.setWebsiteUrl("https://site.example/");
    // No language has been set yet, so this also shows that the settings start in English.
    EXPECT_EQ(settings.allBusyFaqUrl(), "https://site.example/en/redirectTo/faq/allbusy/");
    EXPECT_EQ(settings.supportSiteUrl(), "https://en.support.site.example/");
    EXPECT_EQ(settings.supportPageUrl(), "https://site.example/en/support/");
    EXPECT_EQ(settings.shortPaymentUrl(), "https://site.example/en/shortpayment/");

    settings.setLanguage("RUSSIAN");
    EXPECT_EQ(settings.language(), GUI_LANGUAGE_RUSSIAN);
    EXPECT_STREQ(settings.languageCode(), "ru");
    EXPECT_EQ(settings.allBusyFaqUrl(), "https://site.example/ru/redirectTo/faq/allbusy/");
    // The support site carries the language in its host name, and only for English: "en." goes in
    // after the scheme, while the Russian address has no prefix.
    EXPECT_EQ(settings.supportSiteUrl(), "https://support.site.example/");
    EXPECT_EQ(settings.demoGamePageUrl(), "https://site.example/ru/game/Fortnite/");
}

// The language is found as a path element of the FAQ address, not anywhere in it: a site
// address holding the other language's code still switches the address.
TEST(UrlSettings, TheFaqAddressFollowsTheLanguageWhateverTheSiteIsCalled)
{
    // The first host ends in "ru" and the second begins with "en", so replacing the first match of
    // the code in the whole text would change the host instead of the path.
    const struct {
        const char* site;
        const char* english;
        const char* russian;
    } cases[] = {
        {"https://korvane.ru/", "https://korvane.ru/en/redirectTo/faq/allbusy/",
         "https://korvane.ru/ru/redirectTo/faq/allbusy/"},
        {"https://en.korvane.example/", "https://en.korvane.example/en/redirectTo/faq/allbusy/",
         "https://en.korvane.example/ru/redirectTo/faq/allbusy/"},
    };
    for (const auto& c : cases) {
        PlayerUrlAndLanguageSettings settings(environmentSettings());
        settings.setWebsiteUrl(c.site);
        EXPECT_EQ(settings.allBusyFaqUrl(), c.english) << c.site;
        settings.setLanguage("ru");
        EXPECT_EQ(settings.allBusyFaqUrl(), c.russian) << c.site;
        // Switching back covers the other direction, where the first site already holds "ru" in
        // its host name before the path element.
        settings.setLanguage("en");
        EXPECT_EQ(settings.allBusyFaqUrl(), c.english) << c.site;
    }
}

TEST(UrlSettings, SiteWithoutTrailingSlashGetsOneOnlyInFaqAndSupportPage)
{
    PlayerUrlAndLanguageSettings settings(environmentSettings());
    settings.setWebsiteUrl("site.example");
    EXPECT_EQ(settings.allBusyFaqUrl(), "site.example/en/redirectTo/faq/allbusy/");
    EXPECT_EQ(settings.supportPageUrl(), "site.example/en/support/");
    // This address joins the site and the language directly, so a site without its final slash
    // runs into the language: "site.example" and "en/shortpayment/" become
    // "site.exampleen/shortpayment/".
    EXPECT_EQ(settings.shortPaymentUrl(), "site.exampleen/shortpayment/");
    EXPECT_EQ(settings.demoGamePageUrl(), "site.exampleen/game/Fortnite/");
    EXPECT_EQ(settings.supportSiteUrl(), "en.support.site.example");  // no "://": prefix in front
}

TEST(UrlSettings, LanguageTextsAreMatchedWithoutCaseAndUnknownOnesIgnored)
{
    const std::pair<const char*, GUILanguage> cases[] = {
        {"ru", GUI_LANGUAGE_RUSSIAN}, {"German", GUI_LANGUAGE_RUSSIAN}, {"", GUI_LANGUAGE_RUSSIAN},
        {"En", GUI_LANGUAGE_ENGLISH}, {"russian", GUI_LANGUAGE_RUSSIAN}, {"ENGLISH", GUI_LANGUAGE_ENGLISH},
        {"english ", GUI_LANGUAGE_ENGLISH},
    };
    // One object serves all the rows, so their order matters. An ignored text shows as the
    // language of the row before it: "ru" sets Russian, and "German" and the empty text then leave
    // it there.
    PlayerUrlAndLanguageSettings settings(environmentSettings());
    for (const auto& [text, expected] : cases) {
        settings.setLanguage(text);
        EXPECT_EQ(settings.language(), expected) << "'" << text << "'";
    }
}

TEST(UrlSettings, FaqTemplateAndManagerAddressesAreKept)
{
    PlayerUrlAndLanguageSettings settings(environmentSettings());
    settings.setWebsiteUrl("https://site.example/");
    // Both placeholders are filled in, and the language one in each place it occurs: the site with
    // its slash, then "en", "/faq/" and "en" again.
    settings.setAllBusyFaqUrl("%site_url%%language%/faq/%language%");
    EXPECT_EQ(settings.allBusyFaqUrl(), "https://site.example/en/faq/en");
    // An address for the current site and language survives a rebuild.
    settings.setWebsiteUrl("https://site.example/");
    // Setting the same site and language once more must not put the default FAQ path back in place
    // of the one given above.
    settings.setLanguage("en");
    EXPECT_EQ(settings.allBusyFaqUrl(), "https://site.example/en/faq/en");

    // The capture has to exist before the addresses change, because the line it waits for is
    // written during that change.
    LogCapture log;
    settings.set_url_all_api_from_type("");
    const std::string before = settings.restApiUrl();
    // Only a host name is passed in. The scheme and the path of each service are added around it,
    // so both addresses below come from this one text.
    settings.set_url_all_api_from_type("api.other.example");
    EXPECT_NE(settings.restApiUrl(), before);
    EXPECT_EQ(settings.restApiUrl(), "https://api.other.example/rest/KorvaneAPI.svc/");
    EXPECT_EQ(settings.cloudGamesApiUrl(), "https://api.other.example/rest/CirroluxAPI.svc/v1/");
    EXPECT_TRUE(log.wait_for("set cirrolux api = https://api.other.example/rest/CirroluxAPI.svc/v1/"));
}

// The near misses guard against partial matching in both directions: one name is longer than the
// wanted one and one is shorter. Each row goes through both overloads, the message and the plain
// list of names, which must agree.
TEST(Capabilities, NamesAreWholeAndCaseSensitive)
{
    struct Case {
        std::vector<std::string> names;
        bool has_udp_inputs;
    };
    const Case cases[] = {
        {{"UDP_INPUTS"}, true},
        {{"PING", "UDP_INPUTS"}, true},
        {{"udp_inputs"}, false},
        {{"UDP_INPUTS_V2"}, false},
        {{"UDP_INPUT"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        jx::network::protocol::Capabilities message;
        for (const std::string& name : c.names)
            message.add_capabilities(name);
        EXPECT_EQ(CapabilitiesFactory::HasCapability(message, jx::network::protocol::UDP_INPUTS), c.has_udp_inputs);
        EXPECT_EQ(CapabilitiesFactory::HasCapability(c.names, jx::network::protocol::UDP_INPUTS), c.has_udp_inputs);
    }
}

TEST(Capabilities, AddedNamesAreTheEnumeratorNamesAndPrintJoined)
{
    jx::network::protocol::Capabilities message;
    for (CapabilitiesType type : {jx::network::protocol::DEBUG, jx::network::protocol::PING,
                                  jx::network::protocol::PING_V2, jx::network::protocol::UDP_INPUTS})
        CapabilitiesFactory::AddCapability(message, type);
    // The names are appended to what the list already holds, so the entry put in beforehand must
    // still come first.
    std::vector<std::string> names{"kept"};
    CapabilitiesFactory::GetCapabilityNames(message, names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "DEBUG", "PING", "PING_V2", "UDP_INPUTS"}));

    LogCapture log;
    jx::network::protocol::Capabilities two;
    CapabilitiesFactory::AddCapability(two, jx::network::protocol::PING);
    CapabilitiesFactory::AddCapability(two, jx::network::protocol::UDP_INPUTS);
    CapabilitiesFactory::PrintCapabilities(two, "ManagerDispatcher::ReceiveCapabilities");
    // A message without capabilities still writes its line, with nothing after the colon.
    CapabilitiesFactory::PrintCapabilities(jx::network::protocol::Capabilities(), "Empty");
    EXPECT_TRUE(log.wait_for("ManagerDispatcher::ReceiveCapabilities: PING, UDP_INPUTS"));
    log.flush();
    bool empty_line = false;
    // A logged line may have other text in front, so only its last 7 characters, the length of
    // "Empty: ", are compared. The size test comes first because the subtraction would wrap around
    // on a shorter line.
    for (const std::string& line : log.matching("Empty: "))
        empty_line = empty_line || (line.size() >= 7 && line.compare(line.size() - 7, 7, "Empty: ") == 0);
    EXPECT_TRUE(empty_line);
}

}  // namespace
