/*
 * Tests the process-wide settings store through its file format, its defaults and its log lines.
 * Most tests write a settings.ini into a temporary folder, load it into the single store and read
 * values back through the static getters. The store survives from one load to the next, so it is
 * destroyed around each test and between table rows. Values set at run time lie over the loaded
 * ones, and both can be read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "environment_system/build_texts.h"
#include "environment_system/environment_system.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

using Values = std::vector<std::pair<environment_id, int>>;

// Destroys the store on both sides of a test, so that neither values left by earlier code nor this
// test's own overrides reach another test.
class EnvironmentSystemTest : public ::testing::Test {
protected:
    void SetUp() override { environment_system::destroy_instance(); }
    void TearDown() override { environment_system::destroy_instance(); }

    // Replaces settings.ini with the text and returns the loader's verdict. The path is kept
    // because error lines begin with it and the save test reads the file again.
    bool load(const std::string& text)
    {
        path = folder.write_file("settings.ini", text);
        return environment_system::instance()->load_environment(path);
    }

    TempFolder folder;
    std::string path;
};

// The expected defaults of the integer settings, ids 1 to 38, written out separately so that the
// test does not compare the store with itself. Ids not listed default to 0.
int default_of(int id)
{
    switch (id) {
    case 1: return 6;
    case 2: return 3;
    case 3: case 4: case 5: case 15: case 37: case 38: return 1;
    case 26: return -1;
    default: return 0;
    }
}

TEST_F(EnvironmentSystemTest, MissingFileKeepsEveryDefaultAndLogsOneError)
{
    // Created before the load, so that lines logged during it are captured.
    LogCapture capture;
    const std::string missing = folder.path() + "/settings.ini";
    EXPECT_FALSE(environment_system::instance()->load_environment(missing));
    // Covers every integer id: a failed load must leave the getters working on defaults.
    for (int id = 1; id <= 38; ++id)
        EXPECT_EQ(environment_system::get_int(static_cast<environment_id>(id)), default_of(id)) << "id " << id;
    // The captured lines are flushed before they are counted; the other tests that count lines do
    // the same.
    capture.flush();
    EXPECT_EQ(capture.matching("Failed to load environment. Error = " + missing + ": cannot open file").size(), 1u);
    EXPECT_TRUE(capture.matching("Set variable").empty());
}

TEST_F(EnvironmentSystemTest, FileTextsGiveValues)
{
    struct Case {
        const char* name;
        std::string text;
        Values expected;
    };
    // A refused value falls back to the default and is not moved to the nearest limit: quality 7
    // and quality 0 both give 6. A default may itself lie outside the accepted range, as with the
    // receive buffer, where 16 is refused and gives 0 while 32 and 16384 are kept. The number must
    // fill the whole value, so 2x is refused, and 2147483648, one past the 32-bit maximum, gives
    // the default instead of wrapping.
    const Case cases[] = {
        {"above range", "[Graphics]\nKR_VIDEO_CLIENT_QUALITY=7\n", {{KR_ENV_VIDEO_CLIENT_QUALITY, 6}}},
        {"below range", "[Graphics]\nKR_VIDEO_CLIENT_QUALITY=0\n", {{KR_ENV_VIDEO_CLIENT_QUALITY, 6}}},
        {"in range", "[Graphics]\nKR_VIDEO_CLIENT_QUALITY=3\n", {{KR_ENV_VIDEO_CLIENT_QUALITY, 3}}},
        {"negative minimum", "[Graphics]\nKR_VIDEO_SLICES=-1\n", {{KR_ENV_VIDEO_SLICES, -1}}},
        {"below negative minimum", "[Graphics]\nKR_VIDEO_SLICES=-2\n", {{KR_ENV_VIDEO_SLICES, -1}}},
        {"default outside range", "[Graphics]\nKR_VIDEO_RCVBUF_LENGTH=16\n", {{KR_ENV_VIDEO_RCVBUF_LENGTH, 0}}},
        {"range ends",
         "[Graphics]\nKR_VIDEO_RCVBUF_LENGTH=32\nKR_VIDEO_VBV_DELAY_SCALE=100000\n",
         {{KR_ENV_VIDEO_RCVBUF_LENGTH, 32}, {KR_ENV_VIDEO_VBV_DELAY_SCALE, 100000}}},
        {"upper range end", "[Graphics]\nKR_VIDEO_RCVBUF_LENGTH=16384\n", {{KR_ENV_VIDEO_RCVBUF_LENGTH, 16384}}},
        {"dscp list",
         "[Network]\nKR_NETWORK_VIDEO_DSCP=46\nKR_NETWORK_AUDIO_DSCP=47\n",
         {{KR_ENV_NETWORK_VIDEO_DSCP, 46}, {KR_ENV_NETWORK_AUDIO_DSCP, 0}}},
        {"not a number", "[Graphics]\nKR_VIDEO_FPS=2x\n", {{KR_ENV_VIDEO_FPS, 1}}},
        {"empty value", "[Graphics]\nKR_VIDEO_FPS=\n", {{KR_ENV_VIDEO_FPS, 1}}},
        {"wrong section", "[Player]\nKR_VIDEO_FPS=2\n", {{KR_ENV_VIDEO_FPS, 1}}},
        {"section case", "[graphics]\nKR_VIDEO_FPS=2\n", {{KR_ENV_VIDEO_FPS, 1}}},
        {"key outside sections", "KR_VIDEO_FPS=2\n[Graphics]\n", {{KR_ENV_VIDEO_FPS, 1}}},
        {"blanks and comments",
         "; settings\n\n  [ Graphics ]  \n\t KR_VIDEO_FPS  =  2 \n;KR_VIDEO_DECODER=3\n",
         {{KR_ENV_VIDEO_FPS, 2}, {KR_ENV_VIDEO_DECODER, 1}}},
        {"CRLF line ends",
         "[Graphics]\r\nKR_VIDEO_FPS=2\r\n[Inputs]\r\nKR_INPUTS_USE_UDP=0\r\n",
         {{KR_ENV_VIDEO_FPS, 2}, {KR_ENV_INPUTS_USE_UDP, 0}}},
        {"byte-order mark", "\xEF\xBB\xBF[Graphics]\nKR_VIDEO_FPS=3\n", {{KR_ENV_VIDEO_FPS, 3}}},
        {"plus sign", "[Graphics]\nKR_VIDEO_CLIENT_QUALITY=+5\n", {{KR_ENV_VIDEO_CLIENT_QUALITY, 5}}},
        {"leading zeros", "[Graphics]\nKR_VIDEO_MAX_BITRATE=007\n", {{KR_ENV_VIDEO_MAX_BITRATE, 7}}},
        {"32-bit overflow",
         "[Graphics]\nKR_VIDEO_CODEC_CONTEXT_FLAGS=2147483648\nKR_VIDEO_CODEC_CONTEXT_FLAGS2=2147483647\n",
         {{KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS, 0}, {KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS2, 2147483647}}},
        {"far overflow", "[Graphics]\nKR_VIDEO_SLICES=-99999999999999999999\n", {{KR_ENV_VIDEO_SLICES, -1}}},
        {"hash key is no comment", "[Graphics]\n#KR_VIDEO_FPS=2\n", {{KR_ENV_VIDEO_FPS, 1}}},
        {"every section",
         "[Player]\nKR_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC=20\n[Statistic]\nKR_STATISTIC_SEND_COUNT=60\n"
         "[Audio]\nKR_AUDIO_BUFFERS_COUNT=20\n[Configurator]\nKR_CONFIGURATOR_SHOW_ON_START=1\n",
         {{KR_ENV_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC, 20},
          {KR_ENV_STATISTIC_SEND_COUNT, 60},
          {KR_ENV_AUDIO_BUFFERS_COUNT, 20},
          {KR_ENV_CONFIGURATOR_SHOW_ON_START, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a new store, or a value kept from the row before could hide a refused
        // one.
        environment_system::destroy_instance();
        // A bad value, a key in the wrong section or an unknown key does not fail the load; only
        // syntax errors do.
        EXPECT_TRUE(load(c.text));
        for (const auto& [id, value] : c.expected) {
            // The text is made from the parsed number and not copied from the file: 007 reads back
            // as 7 and +5 as 5.
            EXPECT_EQ(environment_system::get_int(id), value) << "id " << id;
            // Values are kept as their plain decimal text.
            EXPECT_EQ(environment_system::get_string(id), std::to_string(value)) << "id " << id;
        }
    }
}

TEST_F(EnvironmentSystemTest, SyntaxErrorsFailTheWholeFile)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // Each text sets KR_VIDEO_FPS first and KR_INPUTS_USE_UDP in another section: both must
    // stay at their defaults.
    const std::string good = "[Graphics]\nKR_VIDEO_FPS=2\n[Inputs]\nKR_INPUTS_USE_UDP=0\n";
    const Case cases[] = {
        {good + "# a comment?\n", "(5): '=' character not found in line"},
        {good + "KR_INPUTS_USE_UDP=1\n", "(5): duplicate key name"},
        {good + "[Graphics]\n", "(5): duplicate section name"},
        {"[Audio]\n[Audio]\n" + good, "(2): duplicate section name"},  // also an empty section
        {good + "[Player\n", "(5): unmatched '['"},
        {good + "=5\n", "(5): key expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        environment_system::destroy_instance();
        LogCapture capture;
        EXPECT_FALSE(load(c.text));
        // The file gives 2 and 0 on valid lines before most of the errors, yet both settings must
        // read 1. Values may therefore be stored only after the whole file has been parsed.
        EXPECT_EQ(environment_system::get_int(KR_ENV_VIDEO_FPS), 1);
        EXPECT_EQ(environment_system::get_int(KR_ENV_INPUTS_USE_UDP), 1);
        capture.flush();
        // The line number follows the path without a blank, as in settings.ini(5): key expected.
        EXPECT_EQ(capture.matching("Failed to load environment. Error = " + path + c.error).size(), 1u);
    }
}

TEST_F(EnvironmentSystemTest, EveryKnownKeyIsLoggedWithItsStoredValue)
{
    LogCapture capture;
    // Sets two keys only, the second to a value outside its range.
    ASSERT_TRUE(load("[Graphics]\nKR_VIDEO_FPS=2\nKR_VIDEO_DECODER=9\n"));
    capture.flush();
    // The count covers keys the file does not mention, since their defaults are logged as well.
    EXPECT_EQ(capture.matching("Set variable KR_").size(), 50u);  // 38 integers, 12 texts
    EXPECT_EQ(capture.matching("Set variable KR_VIDEO_FPS = 2").size(), 1u);
    // The log shows the value in effect, 1, and not the refused 9 from the file.
    EXPECT_EQ(capture.matching("Set variable KR_VIDEO_DECODER = 1").size(), 1u);
    const auto lines = capture.lines();
    // Index of the first line that contains the text, or the number of lines if none does. A
    // missing first name thus fails the order checks below, because that number is not less than
    // another position.
    const auto position = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return i;
        return lines.size();
    };
    // The loader's order, not the id order.
    EXPECT_LT(position("KR_VIDEO_SLOW_PC_AUTODETECT"), position("KR_VIDEO_CLIENT_QUALITY"));
    EXPECT_LT(position("KR_NETWORK_VIDEO_DSCP"), position("KR_NETWORK_AUDIO_DSCP"));
}

TEST_F(EnvironmentSystemTest, OverridesWinOverLoadedValues)
{
    ASSERT_TRUE(load("[Graphics]\nKR_VIDEO_SERVER_QUALITY=2\n"));
    // The override goes into a layer of its own: get_int sees 1, while get_loaded_int still gives
    // the 2 from the file.
    environment_system::set_int(KR_ENV_VIDEO_SERVER_QUALITY, 1);
    EXPECT_EQ(environment_system::get_int(KR_ENV_VIDEO_SERVER_QUALITY), 1);
    EXPECT_EQ(environment_system::get_loaded_int(KR_ENV_VIDEO_SERVER_QUALITY), 2);

    // Overrides last until the store goes; a new store starts from the defaults.
    environment_system::destroy_instance();
    // The default 3 differs from both the override 1 and the loaded 2, so the check shows that
    // both are gone.
    EXPECT_EQ(environment_system::get_int(KR_ENV_VIDEO_SERVER_QUALITY), 3);
}

TEST_F(EnvironmentSystemTest, MappedReadReplacesTheUnsetValue)
{
    ASSERT_TRUE(load("[Player]\n"));
    // The second argument is the value that counts as unset and the third is what to return for
    // it. The default 0 becomes 6; the loaded 20 further down matches no unset value and passes
    // through.
    EXPECT_EQ(environment_system::get_int_mapped(KR_ENV_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC, 0, 6), 6);
    environment_system::destroy_instance();
    ASSERT_TRUE(load("[Player]\nKR_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC=20\n"));
    EXPECT_EQ(environment_system::get_int_mapped(KR_ENV_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC, 0, 6), 20);
}

TEST_F(EnvironmentSystemTest, UnknownIdReadsAsEmpty)
{
    // Ids 0 and 100 lie outside the known settings. Reading them gives an empty text or 0 and
    // needs no file to have been loaded.
    EXPECT_EQ(environment_system::get_string(static_cast<environment_id>(0)), "");
    EXPECT_EQ(environment_system::get_int(static_cast<environment_id>(100)), 0);
}

TEST_F(EnvironmentSystemTest, SaveWritesNothing)
{
    const std::string text = "[Graphics]\nKR_VIDEO_FPS=2\n";
    ASSERT_TRUE(load(text));
    // Makes the store differ from the file, so that a save that did write would be visible as a 3.
    environment_system::set_int(KR_ENV_VIDEO_FPS, 3);
    LogCapture capture;
    EXPECT_FALSE(environment_system::instance()->save_environment(path));
    // Binary mode compares the bytes as they are on disk, line ends included.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), text);
    EXPECT_TRUE(capture.wait_for("It is not need now in save environment!"));
}

TEST_F(EnvironmentSystemTest, SecretsComeFromTheBuildOrTheFileAndAreNeverLogged)
{
    const environment_id secrets[] = {KR_ENV_SECURITY_MANAGER_RSA_MODULUS, KR_ENV_SECURITY_GAME_SERVER_RSA_MODULUS,
                                      KR_ENV_SECURITY_INPUT_RSA_MODULUS,   KR_ENV_SECURITY_PASSWORD_SALT,
                                      KR_ENV_SECURITY_CRASH_UPLOAD_TOKEN,  KR_ENV_SECURITY_PARTNER_API_KEY};
    // Before a file is loaded, each of these settings reads as the text built into the program.
    for (environment_id id : secrets)
        EXPECT_EQ(environment_system::get_string(id), kr_build_text(id)) << "id " << id;

    LogCapture capture;
    // A long run of one letter that is easy to search for in the log.
    const std::string modulus(172, 'Q');
    // The salt holds a hash, an equals sign and a semicolon. Only the first equals sign on a line
    // separates key from value, and a semicolon starts a comment only at the beginning of a line,
    // so the value must arrive whole.
    ASSERT_TRUE(load("[Security]\n"
                     "KR_SECURITY_MANAGER_RSA_MODULUS = " + modulus + "\n"
                     "KR_SECURITY_PASSWORD_SALT = s4lt#=;\n"
                     "KR_SECURITY_CRASH_UPLOAD_TOKEN = 0123456789abcdef\n"
                     "KR_SECURITY_PARTNER_API_KEY =\n"));
    EXPECT_EQ(environment_system::get_string(KR_ENV_SECURITY_MANAGER_RSA_MODULUS), modulus);
    EXPECT_EQ(environment_system::get_string(KR_ENV_SECURITY_PASSWORD_SALT), "s4lt#=;");
    EXPECT_EQ(environment_system::get_string(KR_ENV_SECURITY_CRASH_UPLOAD_TOKEN), "0123456789abcdef");
    // An empty value keeps the build's.
    EXPECT_EQ(environment_system::get_string(KR_ENV_SECURITY_PARTNER_API_KEY),
              kr_build_text(KR_ENV_SECURITY_PARTNER_API_KEY));

    capture.flush();
    // A secret taken from the file is logged by its key and its origin, without the value.
    EXPECT_EQ(capture.matching("Set variable KR_SECURITY_PASSWORD_SALT from the settings file").size(), 1u);
    for (const std::string& line : capture.lines()) {
        EXPECT_EQ(line.find(modulus), std::string::npos) << line;
        // Searches for the letters before the punctuation, so a salt logged only in part is found
        // as well.
        EXPECT_EQ(line.find("s4lt"), std::string::npos) << line;
        EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
    }
}

TEST_F(EnvironmentSystemTest, ConcurrentReadsAndOverrides)
{
    // The load ends before the first reader starts, and the store is destroyed only after the
    // readers have been joined.
    ASSERT_TRUE(load("[Graphics]\nKR_VIDEO_FPS=2\n"));
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            // The loaded value is 2 and the overrides are 2 or 3, so a reader that sees another
            // number has caught a half-made change. The loaded layer must stay at 2 throughout.
            while (!stop.load()) {
                const int fps = environment_system::get_int(KR_ENV_VIDEO_FPS);
                EXPECT_TRUE(fps == 2 || fps == 3) << fps;
                EXPECT_EQ(environment_system::get_loaded_int(KR_ENV_VIDEO_FPS), 2);
            }
        });
    // 2 + i % 2 alternates between 2 and 3, which keeps the override changing under the readers.
    for (int i = 0; i < 2000; ++i)
        environment_system::set_int(KR_ENV_VIDEO_FPS, 2 + i % 2);
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
}

}  // namespace
