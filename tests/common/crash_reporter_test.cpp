#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/crash_reporter.h"
#include "child_process.h"

namespace {

// Stands in for the crash-reporting kit and records what it was asked.
class FakeCrashpadClient : public crashpad::CrashpadClient {
public:
    FakeCrashpadClient(bool start, bool ready) : start_(start), ready_(ready) {}
    bool StartHandler(const std::string& handler, const std::string& database, const std::string&,
                      const std::string& url, const std::map<std::string, std::string>& annotations,
                      const std::vector<std::string>& arguments, bool, bool) override
    {
        *started_with = {handler, database, url, annotations, arguments};
        return start_;
    }
    bool WaitForHandlerStart(unsigned int timeout_ms) override
    {
        *waited_ms = timeout_ms;
        return ready_;
    }

    struct Call {
        std::string handler, database, url;
        std::map<std::string, std::string> annotations;
        std::vector<std::string> arguments;
    };
    std::shared_ptr<Call> started_with = std::make_shared<Call>();
    std::shared_ptr<unsigned int> waited_ms = std::make_shared<unsigned int>(0);

private:
    bool start_, ready_;
};

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::string(::testing::TempDir()) + "crash_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mkdir(folder.c_str(), 0700);
        handler = folder + "/crashpad_handler";
        std::ofstream(handler) << "#!/bin/sh\n";
        chmod(handler.c_str(), 0700);
    }
    void TearDown() override { run_command({"/bin/rm", "-rf", folder}); }

    std::string folder, handler;
    const CrashReporter::Settings settings{std::string(64, 'a'), "crash.example"};
};

TEST_F(CrashReporterTest, StatusOfEveryOutcome)
{
    struct Case {
        std::string handler;
        std::string data_folder;
        bool start, ready;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/crashpad_handler", "", true, true, "Cannot find crashpad handler: /nonexistent/crashpad_handler"},
        {"", folder + "/missing", true, true, "Cannot create reports directory: " + folder + "/missing/reports"},
        {"", "", false, true, "StartHandler: Cannot start crashpad handler"},
        {"", "", true, false, "WaitForHandlerStart: Cannot start crashpad handler"},
        {"", "", true, true, "Crashpad handler started successfully"},
    };
    for (const Case& c : cases) {
        CrashReporter reporter(std::make_unique<FakeCrashpadClient>(c.start, c.ready));
        EXPECT_EQ(reporter.status(), "Crashpad client is not started");
        reporter.start(c.handler.empty() ? handler : c.handler, c.data_folder.empty() ? folder : c.data_folder,
                       "session-1", settings);
        EXPECT_EQ(reporter.status(), c.status);
    }
}

TEST_F(CrashReporterTest, HandsTheKitTheReportsFolderAddressArgumentsAndAnnotations)
{
    auto client = std::make_unique<FakeCrashpadClient>(true, true);
    auto call = client->started_with;
    auto waited = client->waited_ms;
    mkdir((folder + "/reports").c_str(), 0700);  // an existing folder is used as it is
    CrashReporter reporter(std::move(client));
    reporter.start(handler, folder, nullptr, settings);
    EXPECT_EQ(call->database, folder + "/reports");
    EXPECT_EQ(call->url, "https://crash.example:6098/post");
    EXPECT_EQ(call->arguments, (std::vector<std::string>{"--no-rate-limit", "--enable-uploads"}));
    EXPECT_EQ(call->annotations.at("prod"), "Korvane Client");
    EXPECT_EQ(call->annotations.at("ver").rfind("1.4.47.59851-b62cae0(", 0), 0u);
    EXPECT_EQ(call->annotations.at("format"), "minidump");
    EXPECT_EQ(call->annotations.at("token"), std::string(64, 'a'));
    EXPECT_EQ(call->annotations.at("session_id"), "");  // a null session id
    EXPECT_EQ(*waited, 1000u);
}

// The real layer with a stand-in handler program: the annotations reach it through a pipe,
// never on its command line.
TEST_F(CrashReporterTest, StartsTheHandlerProgramWithoutTheTokenOnItsCommandLine)
{
    const std::string script = std::string(KR_TEST_SOURCE_DIR) + "/fake_crash_handler.py";
    unsetenv("FAKE_HANDLER_MODE");
    CrashReporter reporter;
    reporter.start(script, folder, "s-42", settings);
    EXPECT_EQ(reporter.status(), "Crashpad handler started successfully");
    std::ifstream report(folder + "/reports/handler_report.txt");
    std::stringstream text;
    text << report.rdbuf();
    const std::string handed = text.str();
    EXPECT_NE(handed.find("token=" + std::string(64, 'a')), std::string::npos) << handed;
    EXPECT_NE(handed.find("session_id=s-42"), std::string::npos);
    EXPECT_NE(handed.find("flags=--no-rate-limit --enable-uploads"), std::string::npos);
    const std::string argv_line = handed.substr(0, handed.find('\n'));
    EXPECT_EQ(argv_line.find(std::string(64, 'a')), std::string::npos);

    setenv("FAKE_HANDLER_MODE", "silent", 1);
    CrashReporter silent;
    silent.start(script, folder, "s-43", settings);
    EXPECT_EQ(silent.status(), "WaitForHandlerStart: Cannot start crashpad handler");
    unsetenv("FAKE_HANDLER_MODE");
}

}  // namespace
