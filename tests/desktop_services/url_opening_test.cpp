/*
 * Checks how an address is escaped and which addresses are handed to the desktop's opener. A
 * RecordingStarter takes the place of the real process start, so the tests see the program and its
 * arguments without launching anything.
 */
#include <gtest/gtest.h>

#include "log_capture.h"
#include "recording_starter.h"
#include "url_opening.h"

namespace {

TEST(EscapeUrl, PrintableAsciiStaysAndEveryOtherByteIsEscaped)
{
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"https://site.example/a?b=c&d=e#f", "https://site.example/a?b=c&d=e#f"},
        {"https://site.example/a b", "https://site.example/a%20b"},
        {"https://site.example/a%20b", "https://site.example/a%20b"},  // already escaped: unchanged
        {"https://site.example/\xD0\x9F", "https://site.example/%D0%9F"},  // Cyrillic П
        {std::string("a\tb\nc\x7f") + '\0' + "d", "a%09b%0Ac%7F%00d"},
        {"\"'<>\\~!", "\"'<>\\~!"},
        {"", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(desktop::EscapeUrl(test.text), test.escaped) << test.text;
}

// The scheme is matched without regard to case and passed on as written. Web addresses are
// escaped, which turns the spaces before --new-window into %20 and keeps the text one argument,
// while mailto text goes through unchanged.
TEST(OpenUrl, WebAndMailAddressesReachTheOpenerAsOneArgument)
{
    struct Case {
        std::string text;
        std::string opened;
    };
    const Case cases[] = {
        {"https://pay.example/?sum=1 000", "https://pay.example/?sum=1%20000"},
        {"HTTP://site.example/", "HTTP://site.example/"},
        {"mailto:support@korvane.example?subject=Не работает", "mailto:support@korvane.example?subject=Не работает"},
        {"https://site.example/ --new-window file:///etc", "https://site.example/%20--new-window%20file:///etc"},
    };
    for (const Case& test : cases) {
        // A new starter per case lets the count below be exactly one.
        RecordingStarter starter;
        EXPECT_TRUE(desktop::OpenUrl(test.text, starter)) << test.text;
        ASSERT_EQ(starter.starts.size(), 1u);
        EXPECT_EQ(starter.starts[0].program, "/usr/bin/xdg-open");
        EXPECT_EQ(starter.starts[0].arguments, std::vector<std::string>{test.opened});
    }
}

TEST(OpenUrl, OtherSchemesAreLoggedAndRefused)
{
    const std::string refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "korvane://host?token=secret", "/usr/bin/xterm",
        "mailtox:someone", "https:/missing-slash", "http://", "",
    };
    for (const std::string& text : refused) {
        RecordingStarter starter;
        LogCapture log;
        EXPECT_FALSE(desktop::OpenUrl(text, starter)) << text;
        EXPECT_TRUE(starter.starts.empty()) << text;
        // The log is flushed before it is searched. One message is expected per refusal, and it
        // must not repeat the query of the refused address.
        log.flush();
        EXPECT_EQ(log.matching("only http, https and mailto are opened").size(), 1u) << text;
        EXPECT_TRUE(log.matching("secret").empty());
    }
}

}  // namespace
