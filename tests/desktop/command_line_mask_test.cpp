/*
 * Runs MaskCredentials over a table of argument lists and compares the whole returned list with
 * the expected one, so an argument that must stay readable is checked as strictly as one that must
 * be hidden.
 */
#include "command_line_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineMaskTest, CredentialsAreMaskedInEveryFormTheParserAccepts)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> shown;
    };
    // A value standing alone becomes three asterisks in its own element; -mtT1 keeps its letters
    // as -mt***, and a launch URL keeps the parameter names with nothing after the equals sign.
    const Case cases[] = {
        {"long options", {"--password", "p1", "--token", "t1", "--host", "h"},
         {"--password", "***", "--token", "***", "--host", "h"}},
        {"long with equals", {"--password=p1", "--token-video=7", "--username=u"},
         {"--password=***", "--token-video=***", "--username=u"}},
        {"abbreviated long", {"--pass", "p1", "--tok=t1"}, {"--pass", "***", "--tok=***"}},
        {"letters", {"-c", "p1", "-t", "t1", "-Z", "z1", "-u", "user"}, {"-c", "***", "-t", "***", "-Z", "***", "-u", "user"}},
        {"glued and clustered letters", {"-cp1", "-mtT1", "-hhost"}, {"-c***", "-mt***", "-hhost"}},
        {"stream tokens", {"-A", "1", "-V", "2", "-I", "3"}, {"-A", "***", "-V", "***", "-I", "***"}},
        {"launch URL", {"korvane://h:1/?token=SECRET&password=PW&language=en"},
         {"korvane://h:1/?token=&password=&language=en"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(MaskCredentials(test.arguments), test.shown);
    }
}

}  // namespace
