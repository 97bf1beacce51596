/*
 * Checks how command lines and launch URLs become a filled kr_args record, and what the usage
 * stream and the log show on the way. The fixture holds one record and the usage text of the
 * latest parse; tables of cases go through run_cases, which clears the record, parses, and
 * compares the named fields as text. Further tests feed a built launch URL back into the parser
 * and check that passwords and tokens stay out of logs and error messages. The last one covers the
 * URL functions on their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/kr_args.h"
#include "desktop/command_line_mask.h"
#include "desktop/launch_url.h"
#include "log_capture.h"

namespace {

using Fields = std::map<std::string, std::string>;

// Every field the parser fills, as text, so that cases can name the ones they care about.
Fields describe(const kr_args& a)
{
    // Port and token of a channel are joined as "port/token", so "1/4" is port 1 with token 4. A
    // field left out here would also escape the round-trip test, which compares two whole maps.
    return {
        {"behaviour", std::to_string(a.behaviour)},
        {"host", a.host},
        {"port", std::to_string(a.port)},
        {"token", a.token},
        {"username", a.username},
        {"password", a.password},
        {"language", a.language},
        {"game", std::to_string(a.game_id)},
        {"audio", std::to_string(a.audio_port) + "/" + std::to_string(a.audio_token)},
        {"video", std::to_string(a.video_port) + "/" + std::to_string(a.video_token)},
        {"input", std::to_string(a.input_port) + "/" + std::to_string(a.input_token)},
        {"multi", std::to_string(a.multi_instance)},
        {"url", a.launch_url},
        {"session", a.session_id},
        {"devices", std::to_string(a.input_device_mask)},
        {"uid", a.device_uid},
        {"tid", a.ga_tid},
        {"cid", a.ga_cid},
        {"api", a.api_type},
        {"X", a.partner_user_id},
        {"Y", a.partner_union_person_id},
        {"Z", a.partner_union_auth_token},
        {"P", a.partner_remote_params},
        {"G", a.partner_game_id},
        {"C", a.partner_play_config},
        {"demo", std::to_string(a.run_demo)},
        {"restart", std::to_string(a.restart_flag)},
    };
}

// Its members are public because run_cases, a free function, uses them through a reference.
class KrArgsTest : public ::testing::Test {
public:
    KrArgsTest() : args(new kr_args()) {}

    // Parses "korvane" followed by the arguments; the usage text goes to usage_text.
    int parse(const std::vector<std::string>& arguments, const char* program = "korvane")
    {
        // Holds pointers into the argument strings, which must stay alive until the parse returns.
        // There is no closing null entry; the parser gets the count instead.
        std::vector<const char*> argv = {program};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        char* buffer = nullptr;
        size_t size = 0;
        // The stream allocates the buffer and keeps pointer and size up to date only on a flush or
        // close. So the text is read after fclose, and the buffer is then released with free.
        FILE* usage = open_memstream(&buffer, &size);
        // The record is passed as it stands. A test that wants no trace of an earlier launch
        // clears it first; one that sets fields beforehand relies on their being kept.
        const int result = kr_args_parse(usage, static_cast<int>(argv.size()), argv.data(), args.get());
        std::fclose(usage);
        usage_text.assign(buffer, size);
        std::free(buffer);
        return result;
    }

    void expect_fields(const Fields& expected)
    {
        const Fields actual = describe(*args);
        // Only the named fields are compared. A misspelt name makes at() throw, so it fails the
        // test instead of passing unnoticed.
        for (const auto& [name, value] : expected)
            EXPECT_EQ(actual.at(name), value) << "field " << name;
    }

    std::unique_ptr<kr_args> args;
    // Replaced by each parse, so it holds the output of the latest one only.
    std::string usage_text;
};

struct Case {
    std::vector<std::string> arguments;
    int result;
    Fields fields;
};

// Declared ahead because the first tests that use it stand before its definition.
void run_cases(KrArgsTest& test, const std::vector<Case>& cases);

TEST_F(KrArgsTest, CommandLineOptions)
{
    const std::string long_token(300, 't');
    // Behaviour 0 goes with result 1: the arguments name no complete way to start. A token alone
    // is enough for 2, and it wins over a user name given as an option. A user name needs a game
    // here. Direct connection, 3, needs the host and all six audio, video and input numbers, so
    // dropping -I refuses the launch. The demo, 8, wins over a token.
    const std::vector<Case> cases = {
        {{}, 1, {{"behaviour", "0"}}},
        {{"-t", "abc"}, 0, {{"behaviour", "2"}, {"token", "abc"}, {"port", "13000"}, {"language", "en"}}},
        {{"-t", "tok", "-u", "bob", "-g", "5"}, 0, {{"behaviour", "2"}, {"username", "bob"}, {"game", "5"}}},
        {{"--username=bob", "--game=5", "-c", "pw", "-p", "14000", "-h", "m.example"},
         0,
         {{"behaviour", "1"}, {"password", "pw"}, {"port", "14000"}, {"host", "m.example"}}},
        {{"-u", "bob"}, 1, {{"behaviour", "0"}}},
        {{"--run-demo", "-t", "x"}, 0, {{"behaviour", "8"}, {"demo", "1"}, {"url", ""}}},
        {{"-h", "10.0.0.1", "-a", "1", "-v", "2", "-i", "3", "-A", "4", "-V", "5", "-I", "6"},
         0,
         {{"behaviour", "3"}, {"host", "10.0.0.1"}, {"audio", "1/4"}, {"video", "2/5"}, {"input", "3/6"},
          {"url", ""}}},
        {{"-h", "10.0.0.1", "-a", "1", "-v", "2", "-i", "3", "-A", "4", "-V", "5"}, 1, {{"behaviour", "0"}}},
        {{"-X", "u", "-Y", "p", "-Z", "z", "-G", "g", "-P", "r", "-C", "cfg"},
         0,
         {{"behaviour", "7"}, {"X", "u"}, {"Y", "p"}, {"Z", "z"}, {"G", "g"}, {"P", "r"}, {"C", "cfg"}}},
        {{"-X", "u", "-Y", "p", "-Z", "z", "-G", "g"}, 1, {{"behaviour", "0"}}},
        {{"-t", "x", "-m", "-s", "sess", "-d", "dev", "-w", "tid", "-q", "cid", "-r", "api", "-l", "ru"},
         0,
         {{"multi", "1"}, {"session", "sess"}, {"uid", "dev"}, {"tid", "tid"}, {"cid", "cid"}, {"api", "api"},
          {"language", "ru"}}},
        // Texts keep their size minus two characters; the language its size minus one.
        {{"-t", long_token, "-l", "abcdefghijklmnopqrst"},
         0,
         {{"token", long_token.substr(0, 254)}, {"language", "abcdefghijklmno"}}},
        // Errors of the option parser are printed but do not fail the parse.
        {{"-t", "x", "--bogus"}, 0, {{"behaviour", "2"}}},
        // The restart option is accepted and stored nowhere.
        {{"-t", "x", "-b", "1"}, 0, {{"restart", "0"}}},
        // A single argument that is an option: it stays in the launch-URL field, so no URL is built.
        {{"--run-demo"}, 0, {{"behaviour", "8"}, {"url", "--run-demo"}}},
        {{"-tabc"}, 0, {{"behaviour", "2"}, {"token", "abc"}, {"url", "-tabc"}}},
    };
    run_cases(*this, cases);
}

TEST_F(KrArgsTest, OutOfRangePortsAreRefused)
{
    // A port outside 1 to 65535 refuses the whole launch, even with a valid token beside it. In a
    // launch URL the same mistake only leaves the default port.
    const std::vector<Case> cases = {
        {{"-t", "x", "-p", "65535"}, 0, {{"port", "65535"}}},
        {{"-t", "x", "-p", "1"}, 0, {{"port", "1"}}},
        // 78536 would wrap to 13000 in 16 bits.
        {{"-t", "x", "-p", "78536"}, 1, {{"behaviour", "0"}}},
        {{"-t", "x", "-p", "0"}, 1, {{"behaviour", "0"}}},
        {{"-t", "x", "-p", "-1"}, 1, {{"behaviour", "0"}}},
        {{"-h", "s", "-a", "65536", "-v", "2", "-i", "3", "-A", "4", "-V", "5", "-I", "6"}, 1, {{"behaviour", "0"}}},
        {{"-h", "s", "-a", "1", "-v", "2", "-i", "70000", "-A", "4", "-V", "5", "-I", "6"}, 1, {{"behaviour", "0"}}},
    };
    run_cases(*this, cases);

    LogCapture capture;
    EXPECT_EQ(parse({"-t", "x", "--port-video", "100000"}), 1);
    // The message repeats the option as it was typed and the full number, not a value already cut
    // to 16 bits.
    EXPECT_NE(usage_text.find("korvane: option --port-video: 100000 is not a port number from 1 to 65535\n"),
              std::string::npos)
        << usage_text;
    // The refusal must give its own reason; the general complaint about missing credentials would
    // mislead here, since a token was given.
    EXPECT_EQ(usage_text.find("invalid behaviour"), std::string::npos);
    EXPECT_TRUE(capture.wait_for("Option --port-video: 100000 is not a port number from 1 to 65535"));
}

TEST_F(KrArgsTest, LaunchUrls)
{
    // A URL keeps one character less of the language than the -l option does: 14 here against 15
    // there.
    const std::string long_language = "abcdefghijklmnopqrst";
    // Without device[] the mask is 7; once one is given only the listed devices count, so an
    // unknown name leaves 0. Mouse and gamepad make 6. A number is not the mask itself: 4 gives 8.
    // The restart flag stores the character code of the first character after blanks, so "  7x"
    // gives the code of '7', and an empty value gives 0. A port out of range or with a sign leaves
    // 13000, and a game id beyond 32 bits gives 0.
    const std::vector<Case> cases = {
        {{"korvane://?token=abc"}, 0, {{"behaviour", "2"}, {"token", "abc"}, {"devices", "7"}, {"port", "13000"}}},
        {{"korvane://play/x:1?token=t&username=u"}, 0, {{"behaviour", "1"}, {"token", "t"}, {"username", "u"}}},
        {{"korvane://?username=u"}, 0, {{"behaviour", "1"}, {"game", "0"}}},
        {{"korvane://?username=u&game=42&language=ru&session-id=s&uid=d&gatid=tid&cid=c&api-type=a&password=p"},
         0,
         {{"game", "42"}, {"language", "ru"}, {"session", "s"}, {"uid", "d"}, {"tid", "tid"}, {"cid", "c"},
          {"api", "a"}, {"password", "p"}}},
        // The scheme is compared exactly; the URL then fails as an option argument too.
        {{"KORVANE://?token=abc"}, 1, {{"behaviour", "0"}, {"url", "KORVANE://?token=abc"}}},
        {{"korvane://token=abc"}, 1, {{"behaviour", "0"}}},
        {{"korvane://?host=h"}, 1, {{"behaviour", "0"}}},
        {{"%zz"}, 1, {{"behaviour", "0"}}},
        {{"korvane%3A%2F%2F?token=abc"}, 0, {{"behaviour", "2"}}},
        // First occurrence counts.
        {{"korvane://?host=a&host=b&username=u"}, 0, {{"host", "a"}}},
        // Parts without "=" are skipped.
        {{"korvane://?username&token=t"}, 0, {{"behaviour", "2"}, {"username", ""}}},
        {{"korvane://?username=u&device[]=mouse&device[]=gamepad"}, 0, {{"devices", "6"}}},
        {{"korvane://?username=u&device[]=2&device[]=keyboard"}, 0, {{"devices", "3"}}},
        {{"korvane://?username=u&device[]=joystick"}, 0, {{"devices", "0"}}},
        {{"korvane://?username=u&device%5B%5D=4"}, 0, {{"devices", "8"}}},
        {{"korvane://?username=%41b"}, 0, {{"username", "Ab"}}},
        {{"korvane://?username=ab%4"}, 0, {{"username", "ab"}}},
        // A bad escape cuts only its own value: the query was split before decoding.
        {{"korvane://?username=ab%zzcd&token=t"}, 0, {{"username", "ab"}, {"token", "t"}}},
        {{"korvane://?username=a+b"}, 0, {{"username", "a+b"}}},
        // Decoding follows splitting: an encoded "&" or "=" stays inside the value.
        {{"korvane://?username=a%26token%3Db"}, 0, {{"behaviour", "1"}, {"username", "a&token=b"}, {"token", ""}}},
        {{"korvane://?username=u&restart-flag=0"}, 0, {{"restart", std::to_string('0')}}},
        {{"korvane://?username=u&restart-flag=%20%207x"}, 0, {{"restart", std::to_string('7')}}},
        {{"korvane://?username=u&restart-flag="}, 0, {{"restart", "0"}}},
        {{"korvane://?username=u&port=14000&game=4294967295"}, 0, {{"port", "14000"}, {"game", "4294967295"}}},
        {{"korvane://?username=u&port=78536&game=4294967296"}, 0, {{"port", "13000"}, {"game", "0"}}},
        {{"korvane://?username=u&port=0"}, 0, {{"port", "13000"}}},
        {{"korvane://?username=u&port=+80"}, 0, {{"port", "13000"}}},
        {{"korvane://?username=u&language=" + long_language}, 0, {{"language", long_language.substr(0, 14)}}},
        // A launch URL encoded as a whole (no raw "?") is decoded once, then read.
        {{"korvane%3A%2F%2F%3Ftoken%3Dabc"}, 0, {{"behaviour", "2"}, {"token", "abc"}}},
        {{"korvane%3A%2F%2Fplay%3Fusername%3Du%26game%3D7"}, 0, {{"behaviour", "1"}, {"username", "u"}, {"game", "7"}}},
        {{"korvane%3A%2F%2F%3Ftoken%3Da%2541"}, 0, {{"token", "a%41"}}},  // not decoded twice
        // ... and there a bad escape cuts the rest of the whole text.
        {{"korvane%3A%2F%2F%3Ftoken%3Dabc%26session-id%3Ds%zz%26username%3Du"},
         0,
         {{"behaviour", "2"}, {"session", "s"}, {"username", ""}}},
        // An encoded "?" before the raw one is part of the ignored head, not the query.
        {{"korvane://x%3Fusername=u%26token=t?a=b"}, 1, {{"behaviour", "0"}, {"token", ""}}},
    };
    run_cases(*this, cases);
}

void run_cases(KrArgsTest& test, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // The joined arguments label a failure, since the cases have no names.
        std::string line;
        for (const std::string& argument : c.arguments)
            line += argument + " ";
        SCOPED_TRACE(line);
        // Clears what the previous case stored; otherwise a field the parser fails to write could
        // still show the expected value.
        std::memset(test.args.get(), 0, sizeof(kr_args));
        EXPECT_EQ(test.parse(c.arguments), c.result);
        test.expect_fields(c.fields);
    }
}

TEST_F(KrArgsTest, LongLaunchUrlsAreCut)
{
    const std::string prefix = "korvane://?username=u&x=";
    // The lengths are for the whole URL, prefix included. Both leave the first 8190 characters,
    // but the log line is expected only above 8191.
    for (size_t length : {8191u, 9000u}) {
        SCOPED_TRACE(length);
        // Created inside the loop so that each length counts its own log lines.
        LogCapture capture;
        const std::string url = prefix + std::string(length - prefix.size(), 'a');
        EXPECT_EQ(parse({url}), 0);
        EXPECT_EQ(std::string(args->launch_url), url.substr(0, 8190));
        // The count of 0 for the shorter URL means something only when no line is still on its
        // way.
        capture.flush();
        EXPECT_EQ(capture.matching("Startup url is too long, will be truncated.").size(), length > 8191 ? 1u : 0u);
    }
}

TEST_F(KrArgsTest, BuiltLaunchUrlCarriesTheOptions)
{
    // No -h is given, so the built URL must carry the default host.
    const std::string host = KR_DEFAULT_MANAGER_HOST;
    ASSERT_EQ(parse({"-u", "bob", "-c", "pw", "-g", "7", "-s", "sess"}), 0);
    // The port and language defaults are written out as well, and names without a value, such as
    // gatid, still appear with nothing after the "=".
    EXPECT_EQ(std::string(args->launch_url), "korvane:///?host=" + host +
                                                 "&port=13000&username=bob&password=pw&game=7&language=en"
                                                 "&session-id=sess&gatid=&cid=");
    // Parsed into the same record without clearing it: the empty session-id shows that "sess" from
    // the first launch does not carry over. A token launch writes the token where the other writes
    // user name, password and game.
    ASSERT_EQ(parse({"-t", "tok", "-q", "c1"}), 0);
    EXPECT_EQ(std::string(args->launch_url),
              "korvane:///?host=" + host + "&port=13000&token=tok&language=en&session-id=&gatid=&cid=c1");
}

TEST_F(KrArgsTest, CredentialsSurviveTheLaunchUrlRoundTrip)
{
    // The values contain the characters a URL gives a meaning to. A literal "%41" must not come
    // back as "A", "+" must not turn into a space, and "&" or "=" must not split a value.
    const std::vector<std::vector<std::string>> launches = {
        {"-u", "bob smith", "-c", "p&ss=w%rd +x%41", "-g", "7", "-s", "s 1", "-h", "h?st", "-p", "14000",
         "-w", "t&d", "-q", "c=d", "-l", "r u"},
        {"-t", "t&k=n%2 ?#", "-s", "sess%", "-l", "ru"},
    };
    for (const auto& launch : launches) {
        ASSERT_EQ(parse(launch), 0);
        const Fields first = describe(*args);
        // Copied, because the record that holds it is cleared before the second parse.
        const std::string url = args->launch_url;
        ASSERT_FALSE(url.empty());
        // Without this, a value missing from the URL could still be found in the record from the
        // first parse.
        std::memset(args.get(), 0, sizeof(kr_args));
        ASSERT_EQ(parse({url}), 0) << url;
        Fields second = describe(*args);
        // The second launch keeps the URL it was given instead of building another.
        EXPECT_EQ(second.at("url"), url);
        // The launch URL names no devices; everything else must read back unchanged.
        second["devices"] = first.at("devices");
        EXPECT_EQ(second, first) << url;
    }
}

TEST_F(KrArgsTest, UsageText)
{
    const std::string glossary =
        "korvane - Korvane cloud game service client\n"
        "    --help                    view this message\n"
        "    -h, --host=<hostname>     Host name or ip address of remote server\n"
        "    -p, --port=<port>         Manager port for client connections\n"
        "    -g, --game=<id>           Game id to playing\n"
        "    -u, --username=<username> User login for authorization in Manager\n"
        "    -c, --password=<password> User password for authorization in Manager\n"
        "    -t, --token=<str>         Authentication token\n"
        "    -a, --port-audio=<n>      Audio port on server\n"
        "    -v, --port-video=<n>      Video port on server\n"
        "    -i, --port-input=<n>      Input port on server\n"
        "    -A, --token-audio=<n>     Audio token on server\n"
        "    -V, --token-video=<n>     Video token on server\n"
        "    -I, --token-input=<n>     Input token on server\n"
        "    -m, --multi-instance      Multi-instance client mode\n"
        "    -l, --language=<str>      Language\n"
        "    -s, --session-id=<str>    Connection session ID\n"
        "    -d, --uid=<str>           User identifier device \n"
        "    -w, --ga-tid=<str>        Google Analytics tid\n"
        "    -q, --ga-cid=<str>        Google Analytics cid\n"
        "    -r, --api-type=<str>      Api type\n"
        "    -X <str>                  Lumsel user id\n"
        "    -Y <str>                  Union Pers Id\n"
        "    -Z <str>                  Korvane union auth token\n"
        "    -P <str>                  Remote params GC\n"
        "    -G <str>                  Game center game id\n"
        "    -C <str>                  Play config\n"
        "    --run-demo                Run demo game\n"
        "    -b, --restart-flag=<n>    Restart flag\n"
        "\n";

    // The program is given by its full path, but the messages start with the bare name.
    EXPECT_EQ(parse({}, "/opt/korvane/bin/korvane"), 1);
    EXPECT_EQ(usage_text,
              "korvane: invalid behaviour:\n"
              "     please specify token or username or direct server connection arguments\n" +
                  glossary);

    // Asking for help returns 1 like a refused launch, so the caller does not go on to start; only
    // the text differs, as no error stands before it.
    EXPECT_EQ(parse({"--help"}, "C:\\Korvane\\korvane"), 1);
    EXPECT_EQ(usage_text, glossary);

    // Help wins even when the other arguments would make a valid launch.
    EXPECT_EQ(parse({"--help", "-t", "x"}), 1);
    EXPECT_EQ(usage_text, glossary);

    // Without a stream nothing is printed and the result is the same.
    const char* argv[] = {"korvane"};
    EXPECT_EQ(kr_args_parse(nullptr, 1, argv, args.get()), 1);
    // No arguments at all, not even a program name, must be refused without reading argv.
    EXPECT_EQ(kr_args_parse(nullptr, 0, nullptr, args.get()), 1);
}

TEST_F(KrArgsTest, NoPasswordOrTokenReachesTheLog)
{
    // Ten characters long; the lengths expected at the end of this test are worked out from that.
    const std::string secret = "S3cretPass";
    LogCapture capture;
    const std::vector<std::vector<std::string>> launches = {
        {"korvane://?username=u&password=" + secret + "&token=" + secret},
        {"korvane://?username=u&pass%77ord=" + secret},    // encoded key name
        {"korvane://?token=S3cret%50ass"},                  // encoded value
        {"korvane://?username=u&password=S3cret%26Pass%3D"},  // encoded "&" and "=" inside it
        {"korvane://?username=u&password=" + secret + "&password=" + secret},
        {"korvane://?username=u&PASSWORD=" + secret},       // not read, masked all the same
        {"korvane%3A//?token=" + secret},
        {"korvane%3A%2F%2F%3Ftoken%3D" + secret},          // encoded as a whole
        {"korvane://x%3Fpassword=" + secret},
        {"--password=" + secret},                           // a single option argument
        {"-t" + secret},
        {"-u", "u", "-g", "1", "-c", secret},
        {"-t", secret},
        {"-X", "u", "-Y", "p", "-Z", secret, "-G", "g", "-P", "r"},
        {"--host", "korvane://?token=" + secret, "-t", "t"},  // a launch URL in the host's place
        {"-u", "korvane://?password=" + secret, "-g", "1"},   // and in the user name's
    };
    for (const auto& launch : launches) {
        std::memset(args.get(), 0, sizeof(kr_args));
        // The result is not checked, as some of these launches are refused; their arguments must
        // stay out of the log all the same.
        parse(launch);
        // Logs the stored values, a second way for a secret to get out besides the lines written
        // while parsing.
        kr_args_show(args.get());
    }
    capture.flush();
    // Looks for the first six characters only, because some launches escape a later part of the
    // secret and the full text would then not match.
    for (const std::string& line : capture.lines())
        EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
    // Masking empties the values but keeps the names, so the log still shows which parameters were
    // given.
    EXPECT_EQ(capture.matching("korvane://?username=u&password=&token=").size(), 1u);
    EXPECT_EQ(capture.matching("korvane://?username=u&pass%77ord=").size(), 1u);
    // A single argument that is not a launch URL is logged by its length alone: "--password=" has
    // 11 characters and the secret 10, which makes 21.
    EXPECT_EQ(capture.matching("<" + std::to_string(11 + secret.size()) + " characters>").size(), 1u);
    // From the plain URL, the one with the encoded key, the one with the password twice, and the
    // -c option. The password with the encoded "&" and "=" decodes to 12 characters, and the
    // uppercase name is not read.
    EXPECT_EQ(capture.matching("* password length: 10").size(), 4u);
}

// The option parser's own messages name the argument they reject: a token, a password or a
// launch URL among them is masked as the log masks the command line.
TEST_F(KrArgsTest, OptionErrorsShowTheRejectedArgumentMasked)
{
    // A misspelt option has its value masked as well, since "--tokne" may well carry a token. A
    // launch URL keeps its shape and loses only the secret value, and a harmless value such as
    // "eighty" is shown so that the user can find the mistake.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--tokne=SECRET"}, "korvane: invalid option \"--tokne=***\"\n"},
        {{"korvane://h/?password=SECRET&game=1"}, "korvane: unexpected argument \"korvane://h/?password=&game=1\"\n"},
        {{"-t", "a", "--token=SECRET"}, "korvane: excess option -t|--token=***\n"},
        {{"-t", "a", "-A", "SECRET"}, "korvane: invalid argument \"***\" to option -A|--token-audio=<n>\n"},
        {{"-t", "a", "--host", "h", "--host", "korvane://h/?token=SECRET"},
         "korvane: excess option -h|--host=korvane://h/?token=\n"},
        {{"-t", "a", "-p", "eighty"}, "korvane: invalid argument \"eighty\" to option -p|--port=<port>\n"},
        {{"--password"}, "korvane: option \"--password\" requires an argument\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        parse(c.arguments);
        // Only the beginning is compared, as more usage text may follow the message.
        EXPECT_EQ(usage_text.substr(0, c.message.size()), c.message) << usage_text;
        // Searches the whole output, so text after the first message cannot show the value either.
        EXPECT_EQ(usage_text.find("SECRET"), std::string::npos) << usage_text;
    }
}

TEST_F(KrArgsTest, ShowLogsTheBehavioursParameters)
{
    LogCapture capture;
    // Set before the parse, which must leave the software fields as they are; the log text below
    // expects them.
    std::strcpy(args->software_id, "linux-desktop");
    // Shown as 1.4.47.59851: the third number is left out and the build number is put at the end.
    const uint16_t version[4] = {1, 4, 1, 47};
    std::memcpy(args->interface_version, version, sizeof version);
    args->build_number = 59851;
    ASSERT_EQ(parse({"-u", "bob", "-c", "pw", "-g", "7", "-h", "m", "-s", "sid"}), 0);
    kr_args_show(args.get());
    ASSERT_EQ(parse({"-X", "u", "-Y", "p", "-Z", "zz", "-G", "g", "-P", "r", "-C", "c"}), 0);
    kr_args_show(args.get());
    // Written straight into the record: what is logged follows this field, not the arguments of
    // the earlier parse.
    args->behaviour = 5;
    kr_args_show(args.get());
    args->behaviour = 8;
    kr_args_show(args.get());
    // A number without a text of its own, which must give an error line instead of a parameter
    // list.
    args->behaviour = 4;
    kr_args_show(args.get());
    capture.flush();

    // The password appears only as its length, 2 for "pw". The literal is matched as one piece, so
    // the order and the alignment of the lines count too.
    EXPECT_EQ(capture.matching(": \nApplication launched using username and password authorization:\n"
                               "startup parameters:\n"
                               "* behaviour:       1\n"
                               "* host:            m:13000\n"
                               "* username:        bob\n"
                               "* password length: 2\n"
                               "* game id:         7\n"
                               "* language:        en\n"
                               "* software:        linux-desktop (1.4.47.59851)\n"
                               "* connection-id:   sid\n"
                               "* multi-instance:  0\n"
                               "* library version: " KR_LIBRARY_VERSION)
                  .size(),
              1u);
    // The 2 is the length of the token "zz", which is masked like a password.
    EXPECT_EQ(capture.matching(": \nApplication launched using lumsel authorization:\n"
                               "startup parameters:\n"
                               "* behaviour:                7\n"
                               "* user-id:                  u\n"
                               "* union-pers-id:            p\n"
                               "* korvane-union-auth-token: 2\n"
                               "* game-center-game-id:      g\n"
                               "* remote-params-gc:         r\n"
                               "* play-config:              c\n")
                  .size(),
              1u);
    EXPECT_EQ(capture.matching(": \nApplication launched for input pipe").size(), 1u);
    EXPECT_EQ(capture.matching(": \nApplication launched for run demo").size(), 1u);
    const auto undefined = capture.matching("Undefined startup behaviour.");
    ASSERT_EQ(undefined.size(), 1u);
    // The first two characters of a log line give its level, here an error.
    EXPECT_EQ(undefined[0].substr(0, 2), "EE");
}

// The parser and the mask cut the text by the same rule: whatever the parser reads as a
// password or token is what the mask leaves out, wherever an encoded "?", "&" or "=" stands.
TEST_F(KrArgsTest, TheLogMaskHidesWhatTheParserReadsAsACredential)
{
    // Text the parser does not read as a known parameter is replaced by its length. Before a raw
    // "?" the head is counted after decoding: "x%3Fa=b" becomes "x?a=b", 5 characters. Query parts
    // are counted as written, so "a=b%3F" counts 6. A URL encoded as a whole is decoded once
    // before it is cut, which turns "%253F" into "%3F", still not a separator.
    const struct {
        std::string url;
        std::string masked;
        std::string password;  // as parsed
    } cases[] = {
        {"korvane://x%3Fusername=u%26password=S3cret?a=b", "korvane://<28 characters>?<3 characters>", ""},
        {"korvane://x%3Fa=b?username=u&password=S3cret", "korvane://<5 characters>?username=u&password=", "S3cret"},
        {"korvane://x?username=u&password=S3cret%3Fa=b", "korvane://x?username=u&password=", "S3cret?a=b"},
        {"korvane://x?a=b%3F&username=u&password=S3cret", "korvane://x?<6 characters>&username=u&password=", "S3cret"},
        {"korvane://x?username=u&password=S3cret%26a=b", "korvane://x?username=u&password=", "S3cret&a=b"},
        {"korvane://x?username=u&password%3DS3cret", "korvane://x?username=u&<17 characters>", ""},
        {"korvane://x?username=u&pass%77ord%3DS3cret", "korvane://x?username=u&<19 characters>", ""},
        {"korvane%3A%2F%2Fx%3Fusername%3Du%26password%3DS3cret", "korvane://x?username=u&password=", "S3cret"},
        {"korvane%3A%2F%2Fx%253Fpassword%253DS3cret%3Fusername%3Du", "korvane://<21 characters>?username=u", ""},
        {"korvane%3A%2F%2F%3Fusername%3Du%26password%253DS3cret", "korvane://?username=u&<17 characters>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(mask_launch_url(c.url), c.masked);
        std::memset(args.get(), 0, sizeof(kr_args));
        parse({c.url});
        // Ties the mask to the parser: an empty password here means the parser took the text for
        // something else, and the mask then has to hide it by length.
        EXPECT_EQ(std::string(args->password), c.password);
        EXPECT_EQ(mask_launch_url(c.url).find("S3cret"), std::string::npos);
        // The scrub of the argument memory overwrites the same values in place: what is left
        // parses to no password.
        std::string scrubbed = c.url;
        // The second entry points into the string's own buffer, so the scrub changes it directly.
        // The first is a literal behind a const_cast and must not be written to.
        char* argv[] = {const_cast<char*>("korvane"), scrubbed.data()};
        ScrubLaunchUrls(2, argv);
        EXPECT_EQ(scrubbed.size(), c.url.size());
        // Cleared again, as the record still holds the password from the parse of the full URL.
        std::memset(args.get(), 0, sizeof(kr_args));
        parse({scrubbed});
        EXPECT_EQ(std::string(args->password).find("S3cret"), std::string::npos) << scrubbed;
    }
}

TEST(LaunchUrl, Pieces)
{
    std::string host, port, query;
    // The path between the port and the "?" is dropped; no output receives it.
    ASSERT_TRUE(url_split("korvane://example.org:80/path?a=1", host, port, query));
    EXPECT_EQ(host, "example.org");
    EXPECT_EQ(port, "80");
    EXPECT_EQ(query, "a=1");
    // Both the "//" and a query are required; a URL without either is refused.
    EXPECT_FALSE(url_split("korvane:?a=1", host, port, query));
    EXPECT_FALSE(url_split("korvane://x", host, port, query));

    UrlQuery parameters;
    // A part without "=" is skipped, so "c" is not stored. "=4" is stored under the empty name,
    // and "d=" as an empty value, which is different from being absent.
    url_query_parse("a=1&b=2&a=3&c&=4&d=", parameters);
    std::list<std::string> values;
    EXPECT_EQ(url_query_values("a", parameters, values), 0);
    EXPECT_EQ(values, (std::list<std::string>{"1", "3"}));
    // A name that is absent returns 11 and adds nothing to the list.
    EXPECT_EQ(url_query_values("c", parameters, values), 11);
    EXPECT_EQ(url_query_values("", parameters, values), 0);
    EXPECT_EQ(url_query_values("d", parameters, values), 0);
    // Each call appends, so the list still begins with the two values found for "a". A caller that
    // wants one name only must start with an empty list.
    EXPECT_EQ(values, (std::list<std::string>{"1", "3", "4", ""}));

    // Letters, digits and "~", "_", ".", "-" pass through; other bytes become "%" and two
    // uppercase hex digits, even a byte that is not valid UTF-8.
    EXPECT_EQ(url_encode("a b&c=d%e~f_g.h-i/\xff"), "a%20b%26c%3Dd%25e~f_g.h-i%2F%FF");
    // Hex digits may be in either case, "+" is left alone, and the cut escape at the end gives
    // nothing.
    EXPECT_EQ(url_decode("%7e%7E+%2"), "~~+");

    char buffer[4];
    // The size includes the terminator, so a buffer of 4 keeps three characters and is always
    // closed, unlike with strncpy.
    safe_strncpy(buffer, "abcdef", sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    // A null source counts as empty text.
    safe_strncpy(buffer, nullptr, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
