/*
 * Checks the crash reporter at two levels. The first tests give it a fake client whose answers
 * they choose, and look at the status text and at what the client was handed. The later ones start
 * a Python script as the handler through the real client and read the report it leaves in the
 * reports folder. Those also watch /proc to see that the ended handler has been waited for. Each
 * test works in a folder of its own, made in SetUp and deleted in TearDown.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/crash_reporter.h"
#include "common/version.h"
#include "child_process.h"
#include "poll_until.h"

namespace {

// Stands in for the crash-reporting kit and records what it was asked.
class FakeCrashpadClient : public crashpad::CrashpadClient {
public:
    // The two flags are the answers of StartHandler and WaitForHandlerStart, so a test chooses
    // which step fails.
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
    // Shared, because the reporter takes ownership of the client: a test keeps its own pointer to
    // each record and reads it after the client has been moved away.
    std::shared_ptr<Call> started_with = std::make_shared<Call>();
    std::shared_ptr<unsigned int> waited_ms = std::make_shared<unsigned int>(0);

private:
    bool start_, ready_;
};

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        folder = std::string(::testing::TempDir()) + "crash_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mkdir(folder.c_str(), 0700);
        handler = folder + "/crashpad_handler";
        // The temporary stream closes at the end of this statement, so the script is fully written
        // before its mode is changed.
        std::ofstream(handler) << "#!/bin/sh\n";
        chmod(handler.c_str(), 0700);
    }
    void TearDown() override { run_command({"/bin/rm", "-rf", folder}); }

    std::string folder, handler;
    // The first text comes back as the token annotation, the second as the host in the upload
    // address.
    const CrashReporter::Settings settings{std::string(64, 'a'), "crash.example"};
};

TEST_F(CrashReporterTest, StatusOfEveryOutcome)
{
    // An empty handler or data_folder means the working one of the fixture, so a row names only
    // what it breaks.
    struct Case {
        std::string handler;
        std::string data_folder;
        bool start, ready;
        std::string status;
    };
    // The first two rows let the client succeed, so their errors must come from the checks on the
    // paths. In the second row the parent folder is absent too, and the reporter is expected to
    // fail and not to create the whole path.
    const std::vector<Case> cases = {
        {"/nonexistent/crashpad_handler", "", true, true, "Cannot find crashpad handler: /nonexistent/crashpad_handler"},
        {"", folder + "/missing", true, true, "Cannot create reports directory: " + folder + "/missing/reports"},
        {"", "", false, true, "StartHandler: Cannot start crashpad handler"},
        {"", "", true, false, "WaitForHandlerStart: Cannot start crashpad handler"},
        {"", "", true, true, "Crashpad handler started successfully"},
    };
    for (const Case& c : cases) {
        CrashReporter reporter(std::make_unique<FakeCrashpadClient>(c.start, c.ready));
        // A new reporter has a status before start is called, and each row uses a new one.
        EXPECT_EQ(reporter.status(), "Crashpad client is not started");
        reporter.start(c.handler.empty() ? handler : c.handler, c.data_folder.empty() ? folder : c.data_folder,
                       "session-1", settings);
        EXPECT_EQ(reporter.status(), c.status);
    }
}

TEST_F(CrashReporterTest, HandsTheKitTheReportsFolderAddressArgumentsAndAnnotations)
{
    auto client = std::make_unique<FakeCrashpadClient>(true, true);
    // Both records are fetched before the move below, which leaves client null.
    auto call = client->started_with;
    auto waited = client->waited_ms;
    mkdir((folder + "/reports").c_str(), 0700);  // an existing folder is used as it is
    CrashReporter reporter(std::move(client));
    reporter.start(handler, folder, nullptr, settings);
    EXPECT_EQ(call->database, folder + "/reports");
    EXPECT_EQ(call->url, "https://crash.example:6098/post");
    EXPECT_EQ(call->arguments, (std::vector<std::string>{"--no-rate-limit", "--enable-uploads"}));
    // at() throws for an absent key, so a missing annotation fails the test instead of reading as
    // empty.
    EXPECT_EQ(call->annotations.at("prod"), "Korvane Client");
    EXPECT_EQ(call->annotations.at("ver"), std::string(kr_version::kClientVersionText) + "(linux)");
    EXPECT_EQ(call->annotations.at("format"), "minidump");
    EXPECT_EQ(call->annotations.at("token"), std::string(64, 'a'));
    EXPECT_EQ(call->annotations.at("session_id"), "");  // a null session id
    EXPECT_EQ(*waited, 1000u);
}

// The real layer, waiting longer than the client's 1000 ms: a Python stand-in may take that long
// to start on a loaded machine under the sanitizers.
class PatientCrashpadClient : public crashpad::CrashpadClient {
public:
    // The caller's timeout is dropped: a wait asked to last 1000 ms may last 30 seconds here.
    bool WaitForHandlerStart(unsigned int) override { return CrashpadClient::WaitForHandlerStart(30000); }
};

// Limits the polling for the handler's end.
constexpr std::chrono::seconds kHandlerEndBound{30};

// Children of this process, running or ended but not yet waited for.
std::vector<pid_t> children_of_this_process()
{
    std::vector<pid_t> children;
    // Linux keeps the /proc entry of an ended process until its parent waits for it. An empty
    // result therefore means that the children have both ended and been collected.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process folders have purely numeric names. Others, such as self or meminfo, are skipped,
        // which also leaves stoi below with digits only.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process can vanish between the listing and this open. The line then stays empty, rfind
        // gives npos, npos + 1 wraps to 0, and the read below fails on an empty text, so the entry
        // is skipped. For a line such as "812 (my prog) Z 640" the rest is " Z 640": state Z,
        // parent 640.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (command) state ppid ...": the command may hold blanks, so read after its ")".
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == getpid())
            children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

// Adds a run of the real client against the script, whose report gives the lines the tests
// compare.
class CrashHandlerProgramTest : public CrashReporterTest {
protected:
    // Starts the stand-in handler through the real layer; the lines it was handed.
    std::vector<std::string> start_handler(const char* session_id, const char* mode, std::string* status)
    {
        // The mode travels in the environment. It is unset for a null mode, so that a value from
        // outside cannot change the run, and removed again after the start.
        if (mode != nullptr)
            setenv("FAKE_HANDLER_MODE", mode, 1);
        else
            unsetenv("FAKE_HANDLER_MODE");
        CrashReporter reporter(std::make_unique<PatientCrashpadClient>());
        reporter.start(std::string(KR_TEST_SOURCE_DIR) + "/fake_crash_handler.py", folder, session_id, settings);
        unsetenv("FAKE_HANDLER_MODE");
        *status = reporter.status();
        // The stand-in ends at once and is waited for while the reporter lives: none is left.
        EXPECT_TRUE(kr_test::poll_until([] { return children_of_this_process().empty(); }, {}, kHandlerEndBound));
        // Read after the wait above, when the script can no longer be writing. A missing report
        // gives no lines.
        std::ifstream report(folder + "/reports/handler_report.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(report, line);)
            lines.push_back(line);
        return lines;
    }

    static size_t count_beginning(const std::vector<std::string>& lines, const std::string& prefix)
    {
        // Searching backwards from position 0 can match only at the beginning, so this is a prefix
        // test: "x token=" does not count for "token=".
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }
};

// The annotations reach the handler through a pipe, never on its command line.
TEST_F(CrashHandlerProgramTest, StartsTheHandlerWithoutTheTokenOnItsCommandLine)
{
    std::string status;
    const std::vector<std::string> lines = start_handler("s-42", nullptr, &status);
    EXPECT_EQ(status, "Crashpad handler started successfully");
    // Stops the test here if the report is too short, because the next lines index its first two
    // entries.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].find(std::string(64, 'a')), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "flags=--no-rate-limit --enable-uploads");
    EXPECT_EQ(count_beginning(lines, "token=" + std::string(64, 'a')), 1u);
    EXPECT_EQ(count_beginning(lines, "session_id=s-42"), 1u);

    // The silent script never reports itself ready, so starting succeeds and the wait for it
    // fails.
    start_handler("s-43", "silent", &status);
    EXPECT_EQ(status, "WaitForHandlerStart: Cannot start crashpad handler");
}

// The session id comes from the launch URL: a line break in it must not add an annotation.
TEST_F(CrashHandlerProgramTest, LineBreaksInAValueAreEscaped)
{
    std::string status;
    // The id holds a line feed, a carriage return and a backslash. Written as it is, it would add
    // a second line beginning with token= and the count below would be 2. Escaped, it stays on one
    // line, and the doubled backslash keeps a real one distinct from an escape.
    const std::vector<std::string> lines = start_handler("s\ntoken=evil\r\nformat=x\\", nullptr, &status);
    EXPECT_EQ(status, "Crashpad handler started successfully");
    EXPECT_EQ(count_beginning(lines, "token="), 1u);
    EXPECT_EQ(count_beginning(lines, "format="), 1u);
    EXPECT_EQ(count_beginning(lines, "session_id=s\\ntoken=evil\\r\\nformat=x\\\\"), 1u);
}

// A handler that ends while the client runs is waited for, not left as a zombie.
TEST_F(CrashHandlerProgramTest, AHandlerThatEndsIsWaitedFor)
{
    // The client is used here without the reporter, so the test makes the reports folder itself.
    mkdir((folder + "/reports").c_str(), 0700);
    // Must outlive the polling below: the test is about a handler that ends while its client
    // exists.
    PatientCrashpadClient client;
    ASSERT_TRUE(client.StartHandler(std::string(KR_TEST_SOURCE_DIR) + "/fake_crash_handler.py", folder + "/reports",
                                    std::string(), "https://crash.example:6098/post", {}, {}, true, true));
    ASSERT_TRUE(client.WaitForHandlerStart(1000));
    EXPECT_TRUE(kr_test::poll_until([] { return children_of_this_process().empty(); }, {}, kHandlerEndBound));
}

}  // namespace
