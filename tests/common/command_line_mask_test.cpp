#include "command_line_mask.h"

#include <gtest/gtest.h>

#include "desktop/launch_url.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> shown;
};

// Each row's secrets contain "SECRET": none may be shown, whatever else the row expects.
void ExpectMasked(const Case& test)
{
    SCOPED_TRACE(test.name);
    const std::vector<std::string> shown = MaskCredentials(test.arguments);
    EXPECT_EQ(shown, test.shown);
    for (const std::string& argument : shown) {
        EXPECT_EQ(argument.find("SECRET"), std::string::npos) << argument;
        EXPECT_EQ(url_decode(url_decode(argument)).find("SECRET"), std::string::npos) << argument;
    }
}

TEST(CommandLineMaskTest, CredentialsAreMaskedInEveryFormTheParserAccepts)
{
    const Case cases[] = {
        {"long options", {"--password", "SECRET1", "--token", "SECRET2", "--host", "h"},
         {"--password", "***", "--token", "***", "--host", "h"}},
        {"long with equals", {"--password=SECRET", "--token-video=7", "--username=u"},
         {"--password=***", "--token-video=***", "--username=u"}},
        {"abbreviated long", {"--pass", "SECRET", "--tok=SECRET", "--us=u"}, {"--pass", "***", "--tok=***", "--us=u"}},
        {"letters", {"-c", "SECRET", "-t", "SECRET", "-Z", "SECRET", "-u", "user"},
         {"-c", "***", "-t", "***", "-Z", "***", "-u", "user"}},
        {"glued and clustered letters", {"-cSECRET", "-mtSECRET", "-hhost"}, {"-c***", "-mt***", "-hhost"}},
        {"stream tokens", {"-A", "1", "-V", "2", "-I", "3"}, {"-A", "***", "-V", "***", "-I", "***"}},
        {"a value that begins with a dash", {"--password", "-SECRET", "-c", "--SECRET"},
         {"--password", "***", "-c", "***"}},
        {"launch URL", {"korvane://h:1/?token=SECRET&password=SECRET&language=en"},
         {"korvane://h:1/?token=&password=&language=en"}},
        {"plain options stay readable", {"-u", "user@example.org", "--game=7", "-m", "--language", "ru", "--run-demo"},
         {"-u", "user@example.org", "--game=7", "-m", "--language", "ru", "--run-demo"}},
    };
    for (const Case& test : cases)
        ExpectMasked(test);
}

// Launch texts in hostile forms: whatever the parser makes of them, no credential is shown.
TEST(CommandLineMaskTest, HostileFormsShowNoCredential)
{
    const std::string url = "korvane://h/?token=SECRET&language=en";
    const Case cases[] = {
        {"zero byte after the key name", {"korvane://h/?token%00=SECRET&language=en"},
         {"korvane://h/?token%00=&language=en"}},
        {"key name percent-encoded", {"korvane://h/?%74oken=SECRET&language=en"}, {"korvane://h/?%74oken=&language=en"}},
        {"key name encoded twice", {"korvane://h/?%2574oken=SECRET&language=en"},
         {"korvane://h/?<16 characters>&language=en"}},
        {"key name in capitals", {"korvane://h/?TOKEN=SECRET&Host=SECRET"},
         {"korvane://h/?TOKEN=&<11 characters>"}},
        {"a key the parser does not read", {"korvane://h/?x=SECRET&device[]=gamepad"},
         {"korvane://h/?<8 characters>&device[]=gamepad"}},
        {"URL encoded as a whole", {url_encode(url)}, {"korvane://h/?token=&language=en"}},
        {"URL encoded twice", {url_encode(url_encode(url))}, {"<69 characters>"}},
        {"user information before the host", {"korvane://user:SECRET@h/?token=SECRET&language=en"},
         {"korvane://<14 characters>?token=&language=en"}},
        {"scheme in capitals", {"KORVANE://?token=SECRET"}, {"KORVANE://?token="}},
        {"blank before the scheme", {" korvane://h/?token=SECRET"}, {"korvane://<2 characters>?token="}},
        {"misspelt option names", {"--pasword", "SECRET", "--tokn=SECRET", "-xSECRET"},
         {"--pasword", "<6 characters>", "--tokn=***", "-***"}},
        {"launch URL as the host's value", {"--host", url, "--host=" + url, "-h" + url},
         {"--host", "korvane://h/?token=&language=en", "--host=korvane://h/?token=&language=en",
          "-hkorvane://h/?token=&language=en"}},
        {"launch URL as another option's value", {"--session-id", url, "-l" + url},
         {"--session-id", "korvane://h/?token=&language=en", "-lkorvane://h/?token=&language=en"}},
        {"query encoded in the host's place", {"korvane://h%3Fpassword%3DSECRET/?a=b"},
         {"korvane://<18 characters>?<3 characters>"}},
        {"bad escape in a shown key's value", {"korvane:///?port=1%=u?password=SECRET"},
         {"korvane:///?port=<20 characters>"}},
        {"bad escape in a shown key's name", {"korvane:///?language%zzSECRET=en"}, {"korvane:///?<20 characters>"}},
        {"after the end of the options", {"--", "--password=SECRET", "SECRET"}, {"--", "<17 characters>", "<6 characters>"}},
        {"launch URL among options", {"-m", url}, {"-m", "korvane://h/?token=&language=en"}},
    };
    for (const Case& test : cases)
        ExpectMasked(test);
}

}  // namespace
