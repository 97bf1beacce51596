/*
 * Runs argument lists through the two ways of hiding credentials: masking, which returns altered
 * copies to show, and scrubbing, which overwrites the bytes of argv in place. Table rows give the
 * arguments and the exact expected result. The last test covers the order the program depends on:
 * ProgramArguments copies argv, then calls the scrub it was handed, so the copy still holds the
 * token that argv has lost.
 */
#include "desktop/command_line_mask.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/launch_url.h"
#include "desktop/program_arguments.h"

namespace {

// One table row. In the mask tests shown is what MaskCredentials returns; in the scrub test it is
// what the argument memory holds afterwards.
struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> shown;
};

// Each row's secrets contain "SECRET": none may be shown, whatever else the row expects.
void ExpectMasked(const Case& test)
{
    // Adds the row's name to failure messages, since the rows of a table share the same checks.
    SCOPED_TRACE(test.name);
    const std::vector<std::string> shown = MaskCredentials(test.arguments);
    EXPECT_EQ(shown, test.shown);
    for (const std::string& argument : shown) {
        EXPECT_EQ(argument.find("SECRET"), std::string::npos) << argument;
        // Encoding must not carry a secret through. SE%2543RET, for example, would pass the plain
        // search above, but decodes to SE%43RET and then to SECRET, so two rounds of decoding find
        // it.
        EXPECT_EQ(url_decode(url_decode(argument)).find("SECRET"), std::string::npos) << argument;
    }
}

TEST(CommandLineMaskTest, CredentialsAreMaskedInEveryFormTheParserAccepts)
{
    // A masked option value becomes three asterisks whatever its length, while a credential in a
    // launch URL becomes empty. An option that takes a value takes the next argument even if that
    // begins with a dash. In a cluster the first letter with a value takes the rest: in -mtSECRET,
    // m has no value and t owns SECRET, which gives -mt***.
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
    // Text that is not recognised is replaced by its length. %2574oken=SECRET is 9 + 1 + 6 = 16
    // characters, and user:SECRET@h/ is 14. The URL encoded twice has 37 characters, 8 of them
    // reserved; each of those grows from one character to three and then to five, so the length is
    // 37 + 8 * 4 = 69.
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

namespace {

// The arguments after "korvane" as the scrub leaves them in place.
std::vector<std::string> Scrubbed(std::vector<std::string> arguments)
{
    // Named strings own the bytes that argv points to, because the scrub writes through those
    // pointers. The arguments are this function's own copy, so the rows of the table stay
    // unchanged, and the vector is not resized once its pointers are taken.
    std::string program = "korvane";
    std::vector<char*> argv = {program.data()};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // Ends the array with a null pointer, as the argv of main does; the count passed below leaves
    // it out.
    argv.push_back(nullptr);
    ScrubCredentials(static_cast<int>(argv.size()) - 1, argv.data());
    EXPECT_EQ(program, "korvane");
    return arguments;
}

// The bytes the log masks as a secret, and a launch URL's credential values wherever it stands,
// are overwritten where they are; everything else stays readable.
TEST(CommandLineScrubTest, CredentialsAreOverwrittenInEveryFormTheParserAccepts)
{
    const std::string url = "korvane://h:1/?token=SECRET&password=SECRET&language=en";
    const std::string scrubbed_url = "korvane://h:1/?token=******&password=******&language=en";
    // Scrubbing writes one asterisk over each byte, so lengths never change, unlike the fixed
    // three asterisks of the mask. An encoded value is covered as it is written: SE%43RET takes 8
    // asterisks and S%20ECRET takes 9, although both decode to fewer characters. In -xSECRET the
    // unknown letter is covered too, which gives 7 asterisks.
    const Case cases[] = {
        {"long options", {"--password", "SECRET1", "--token=SECRET2", "--pass", "SECRET3", "--host", "h"},
         {"--password", "*******", "--token=*******", "--pass", "*******", "--host", "h"}},
        {"letters", {"-cSECRET", "-mtSECRET", "-Z", "SECRET", "-A", "1", "-u", "user"},
         {"-c******", "-mt******", "-Z", "******", "-A", "*", "-u", "user"}},
        {"misspelt options", {"--tokn=SECRET", "-xSECRET"}, {"--tokn=******", "-*******"}},
        {"launch URL", {url}, {scrubbed_url}},
        {"launch URL encoded as a whole", {url_encode(url)},
         {"korvane%3A%2F%2Fh%3A1%2F%3Ftoken%3D******%26password%3D******%26language%3Den"}},
        {"launch URL with encoded values", {"korvane://h/?token=SE%43RET&Password=S%20ECRET&game=1"},
         {"korvane://h/?token=********&Password=*********&game=1"}},
        {"launch URL as an option's value", {"--host", url, "-h" + url, "--session-id=" + url},
         {"--host", scrubbed_url, "-h" + scrubbed_url, "--session-id=" + scrubbed_url}},
        {"after the end of the options", {"--", url}, {"--", scrubbed_url}},
        {"plain options stay", {"-u", "user@example.org", "--game=7", "-m", "--language", "ru", "--run-demo"},
         {"-u", "user@example.org", "--game=7", "-m", "--language", "ru", "--run-demo"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Scrubbed(test.arguments), test.shown);
    }
}

// ScrubLaunchUrls looks for launch URLs alone. The option name and the path around the URL must
// come through unchanged, and so must the URL's game key.
TEST(CommandLineScrubTest, ACompanionProgramScrubsOnlyLaunchUrls)
{
    std::string program = "KorvaneUpdater";
    std::string option = "-url";
    std::string url = "korvane://h/?token=SECRET&game=1";
    std::string path = "/opt/korvane";
    char* argv[] = {program.data(), option.data(), url.data(), path.data(), nullptr};
    ScrubLaunchUrls(4, argv);
    EXPECT_EQ(url, "korvane://h/?token=******&game=1");
    EXPECT_EQ(option, "-url");
    EXPECT_EQ(path, "/opt/korvane");
}

}  // namespace

namespace {

// The program works on its copy of the arguments, taken before the scrub, with a handed launch
// URL added; the handed URL leaves the environment, so that no program started later takes it
// for a request to restart the client.
TEST(ProgramArgumentsTest, TheCopyKeepsWhatTheScrubOverwritesAndTheHandedUrlIsTakenOnce)
{
    std::string program = "korvane";
    std::string token = "-tSECRET";
    char* argv[] = {program.data(), token.data(), nullptr};
    // The scrub is passed in as a function and has already run when the constructor returns, as
    // the next check shows; the arguments copy is examined further down.
    ProgramArguments arguments(2, argv, ScrubCredentials);
    EXPECT_EQ(token, "-t******");

    setenv(kLaunchUrlVariable, "korvane://?token=HANDED", 1);
    arguments.add(TakeHandedLaunchUrl());
    EXPECT_EQ(std::getenv(kLaunchUrlVariable), nullptr);
    // The first call removed the variable, so a second one finds nothing and gives an empty text.
    EXPECT_EQ(TakeHandedLaunchUrl(), "");

    // Program name, token option and handed URL make 3. The test stops here on another count,
    // since the lines below index the array up to its closing null pointer at position 3.
    ASSERT_EQ(arguments.count(), 3);
    EXPECT_STREQ(arguments.values()[0], "korvane");
    EXPECT_STREQ(arguments.values()[1], "-tSECRET");
    EXPECT_STREQ(arguments.values()[2], "korvane://?token=HANDED");
    EXPECT_EQ(arguments.values()[3], nullptr);
}

}  // namespace
