// The program's start-up and its ends, run in this process with recorded services: the
// windows under SDL's dummy driver and a scripted core.
#include "kr_main.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "environment_system/environment_system.h"
#include "log_capture.h"
#include "os/handover.h"
#include "os/instance_lock.h"
#include "shell_fakes.h"
#include "temp_folder.h"

namespace {

// The fixture gives this name to kr_main, and the second-start test locks and listens under the
// same one, which is how the two meet.
constexpr const char* kTestInstance = "korvane-shell-test";

class KrMainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The user's folders of these runs: set once, before any thread of the suite reads them.
        folders_ = new TempFolder();
        // The runtime folder is made with access for its owner only, as the XDG rules demand of
        // XDG_RUNTIME_DIR.
        const std::string runtime = folders_->path() + "/runtime";
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_CONFIG_HOME", folders_->path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    static void TearDownTestSuite()
    {
        delete folders_;
        folders_ = nullptr;
    }

    KrMainTest()
    {
        // The services hold plain pointers to members of this fixture, so they are good only while
        // the fixture lives; each test gets a fresh set.
        services.actions = &actions;
        services.platform = &platform;
        services.instance_name = kTestInstance;
        services.gather_system_info = [] { return desktop::SystemInfoPairs{{"platform", "test"}}; };
    }
    // The folder is shared by the whole suite, so a settings file left here would change the
    // start-up of the next test. Tests that wrote none lose nothing: the failed removal is
    // ignored.
    ~KrMainTest() override { std::remove(settingsPath().c_str()); }

    // The list starts with the program's name, as a real argv does.
    int run(std::vector<const char*> argv) { return kr_main(static_cast<int>(argv.size()), argv.data(), services); }

    static std::string settingsPath() { return folders_->path() + "/Korvane/settings.ini"; }
    static void writeSettings(const std::string& text)
    {
        ::mkdir((folders_->path() + "/Korvane").c_str(), 0700);
        // The stream closes when the function returns, so the text is complete on disk before a
        // test calls run.
        std::ofstream settings(settingsPath());
        settings << text;
    }

    // What the start-up hands to other programs, recorded.
    class RecordingActions : public ShellActions {
    public:
        std::vector<std::string> opened;
        std::vector<std::string> configurators;
        bool configurator_starts = true;

        void openUrl(const std::string& url) override { opened.push_back(url); }
        // The call is recorded before the answer is given, so an attempt that is refused shows up
        // in the list as well.
        bool startConfigurator(const std::string& language, const std::string& launch_url) override
        {
            configurators.push_back(language + " " + launch_url);
            return configurator_starts;
        }
        void update(const std::string&, const std::string&, const std::string&) override {}
        void checkMachine(PlayerWindowLink&) override {}
    };

    static TempFolder* folders_;
    ScriptedPlatform platform;
    RecordingActions actions;
    ShellServices services;
    // These references are short names for the fields of actions and must stay declared after it,
    // because members are initialised in the order of their declaration.
    std::vector<std::string>& opened = actions.opened;
    std::vector<std::string>& configurators = actions.configurators;
    bool& configurator_starts = actions.configurator_starts;
};

TempFolder* KrMainTest::folders_ = nullptr;

TEST_F(KrMainTest, ASecondStartHandsOverToTheRunningOneAndEndsWithZero)
{
    // The test plays the running client itself: it holds the instance lock before run is called,
    // and its listener is there to receive the request.
    kr_os::instance_lock running(kTestInstance);
    ASSERT_TRUE(running.held());
    kr_os::handover_listener listener(kTestInstance);
    ASSERT_TRUE(listener.listening());

    // Even with a command line that does not parse: the running client takes over.
    EXPECT_EQ(run({"korvane", "--no-such-option"}), 0);
    // run has already returned here, so the request must have been left for the listener during
    // the call.
    EXPECT_TRUE(listener.poll_request());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(platform.calls().empty()) << "no player thread in a second start";
}

TEST_F(KrMainTest, ABadCommandLineOpensTheSiteEndsWithOneAndLogsNoCredential)
{
    LogCapture log;
    // A password without a user name gives no launch behaviour.
    EXPECT_EQ(run({"korvane", "--password", "SECRET-PW", "-cSECRET-PW2", "--host", "h"}), 1);
    log.flush();
    EXPECT_EQ(opened, (std::vector<std::string>{environment_system::get_string(KR_ENV_SERVICE_SITE_URL)}));
    const auto failure = log.matching("Failed to parse command line: ");
    ASSERT_EQ(failure.size(), 1u);
    // The separate password and the one glued to -c are both masked, while the host stays readable
    // for whoever has to find the mistake.
    EXPECT_NE(failure[0].find("korvane --password *** -c*** --host h"), std::string::npos) << failure[0];
    // This looks at every captured record, not just the failure message, and so needs the flush
    // above: a late record would be missed.
    EXPECT_TRUE(log.matching("SECRET").empty());
    EXPECT_TRUE(platform.calls().empty());
}

TEST_F(KrMainTest, APlayRunEndsWithZeroWhenTheCoreEndsTheSession)
{
    LogCapture log;
    // The core is scripted to go on for two steps, and the test itself sends no quit.
    platform.step_results = {KR_PLAYER_STEP_CONTINUE, KR_PLAYER_STEP_CONTINUE};
    EXPECT_EQ(run({"korvane", "korvane://host:13000/?token=SECRET-TOKEN&language=en"}), 0);
    const auto calls = platform.calls();
    ASSERT_FALSE(calls.empty());
    // The context brackets the session: no platform call may come before its creation or after its
    // destruction.
    EXPECT_EQ(calls.front(), "createContext");
    EXPECT_EQ(calls.back(), "destroyContext");
    log.flush();
    EXPECT_EQ(log.matching("Command: korvane \"korvane://host:13000/?token=&language=en\"").size(), 1u);
    EXPECT_EQ(log.matching("SYSTEMINFO capability [platform][test]").size(), 1u);
    EXPECT_TRUE(log.matching("SECRET").empty());
}

TEST_F(KrMainTest, CrashReportingStartsWithTheSettingsFilesUploadTokenAndCollector)
{
    writeSettings("[Security]\nKR_SECURITY_CRASH_UPLOAD_TOKEN=" + std::string(64, 'a') +
                  "\n[Service]\nKR_SERVICE_CRASH_COLLECTOR_HOST=crashes.deployment.example\n");
    std::vector<CrashReporter::Settings> started;
    // The hook keeps a copy of the settings it is given and returns a default-constructed
    // reporter.
    services.start_crash_reporting = [&](const CrashReporter::Settings& settings, const char*) {
        started.push_back(settings);
        return std::make_unique<CrashReporter>();
    };
    // The bad option ends the run with 1, yet the hook must have been called once: crash reporting
    // also covers starts that fail.
    EXPECT_EQ(run({"korvane", "--no-such-option"}), 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].upload_token, std::string(64, 'a'));
    EXPECT_EQ(started[0].collector_host, "crashes.deployment.example");
}

TEST_F(KrMainTest, TheConfiguratorAtStartUpReplacesThePlayRunUnlessItRestartedUs)
{
    writeSettings("[Configurator]\nKR_CONFIGURATOR_SHOW_ON_START=1\n");
    const char* url = "korvane://host:13000/?token=t&language=ru";
    EXPECT_EQ(run({"korvane", url}), 0);
    // The record is the language, a blank and the URL. The language "ru" is taken from the URL's
    // own parameter, and the URL is passed on unchanged.
    EXPECT_EQ(configurators, (std::vector<std::string>{std::string("ru ") + url}));
    EXPECT_TRUE(platform.calls().empty());

    // A configurator that cannot start lets the client play.
    configurator_starts = false;
    // The settings file still asks for the configurator; only its refusal to start differs from
    // the first run.
    EXPECT_EQ(run({"korvane", url}), 0);
    EXPECT_FALSE(platform.calls().empty());

    // The refused attempt was recorded too, so the list is emptied before the last run.
    configurators.clear();
    EXPECT_EQ(run({"korvane", "korvane://host:13000/?token=t&language=ru&restart-flag=1"}), 0);
    // configurator_starts is still false, but a refused attempt would be listed, so an empty list
    // proves that restart-flag=1 kept the configurator from being asked at all.
    EXPECT_TRUE(configurators.empty());
}

// Mended: every end of the program leaves the whole log in "desktop.log", the configurator's
// at start-up too, which used to stop the logger with the records of the run still unwritten.
TEST_F(KrMainTest, EveryEndLeavesTheWholeLogInTheFile)
{
    ::mkdir((folders_->path() + "/Korvane").c_str(), 0700);
    const char* url = "korvane://host:13000/?token=t&language=ru";
    const struct {
        const char* name;
        const char* settings;
        std::vector<const char*> argv;
        int exit_code;
    } cases[] = {
        {"configurator at start-up", "[Configurator]\nKR_CONFIGURATOR_SHOW_ON_START=1\n", {"korvane", url}, 0},
        {"bad command line", "", {"korvane", "--no-such-option"}, 1},
        {"play run", "", {"korvane", url}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening the file truncates it, so no case inherits the settings of the one before, and
        // the temporary stream is closed at the end of this statement, ahead of run.
        std::ofstream(settingsPath()) << c.settings;
        EXPECT_EQ(run(c.argv), c.exit_code);
        // The file is read as soon as run returns, with no flush by the test: writing out the log
        // is the program's own duty at each of these ends.
        std::ifstream file(folders_->path() + "/Korvane/desktop.log");
        const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(log.find("Korvane started"), std::string::npos) << log;
        EXPECT_NE(log.find("Command: korvane \""), std::string::npos) << log;
    }
}

}  // namespace
