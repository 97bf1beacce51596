// The KorvaneUpdater program as the client starts it, against the loopback update service.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "child_process.h"
#include "poll_until.h"
#include "updater_fixture.h"

namespace {

// Records the arguments it was started with, one per line, and then the launch URL handed in its
// environment, next to itself.
constexpr const char* kStubClient =
    "#!/usr/bin/python3\n"
    "import os, sys\n"
    "with open(os.path.join(os.getcwd(), 'client-arguments.txt'), 'w') as out:\n"
    "    out.write('\\n'.join(sys.argv[1:]))\n"
    "with open(os.path.join(os.getcwd(), 'client-launch-url.txt'), 'w') as out:\n"
    "    out.write(os.environ.get('KORVANE_LAUNCH_URL', '-'))\n";

// What every local user can read of the process's arguments, separated by blanks.
std::string readable_arguments(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), {});
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

class UpdaterProgram : public UpdaterFixture {
protected:
    CommandResult run_program(const std::vector<std::string>& arguments, const std::string& handed_launch_url = "")
    {
        std::vector<std::string> argv = {KR_UPDATER_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_command(argv, std::chrono::seconds(60), environment(handed_launch_url));
    }

    std::vector<std::string> environment(const std::string& handed_launch_url = "") const
    {
        return {"XDG_CONFIG_HOME=" + config.path(), "DISPLAY=", "HOME=" + config.path(),
                "KORVANE_LAUNCH_URL=" + handed_launch_url, awaited_client_environment()};
    }

    // The arguments of an update of this installation from release 5, without a client to start.
    std::vector<std::string> update_arguments() const
    {
        return {"-host", service.address(), "-software", UpdateServicePeer::kSoftware, "-version", "5",
                "-path", install.path()};
    }

    // A run whose retry question is answered by the end of the input (Cancel).
    CommandResult run_cancelling_retry()
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < /dev/null", KR_UPDATER_PROGRAM};
        const std::vector<std::string> arguments = update_arguments();
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_command(argv, std::chrono::seconds(60), environment());
    }

    UpdateServicePeer service;
    TempFolder config;
};

// The client hands the launch URL over in the environment, and the updater hands it on to the
// client the same way: never among the arguments, which every local user can read.
TEST_F(UpdaterProgram, ReplacesFilesAndStartsTheClientWithTheLaunchUrlInItsEnvironment)
{
    write("korvane", kStubClient);
    chmod((install.path() + "/korvane").c_str(), 0755);
    write("data/a.pak", "old data");
    const ServedList installed{"5", {{"korvane", kStubClient}, {"data/a.pak", "old data"}}};
    service.serve(installed, {"7", {{"korvane", kStubClient}, {"data/a.pak", "new data"}}});

    // A client of another installation runs meanwhile: the test's updater waits only for its own.
    TempFolder elsewhere;
    const std::string stranger = elsewhere.path() + "/korvane";
    boost::filesystem::copy_file("/bin/sleep", stranger);
    ChildProcess running_stranger({stranger, "60"});

    const std::string url = "korvane://play?token=SECRET-TOKEN&password=SECRET-PASS&game=4 -m";
    const CommandResult result = run_program({"-host", service.address(), "-software", UpdateServicePeer::kSoftware,
                                              "-version", "5", "-path", install.path(), "-language", "ru"},
                                             url);
    ASSERT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(read("data/a.pak"), "new data");
    ASSERT_TRUE(kr_test::poll_until([&] { return !read("client-launch-url.txt").empty(); }));
    EXPECT_EQ(read("client-launch-url.txt"), url);
    EXPECT_EQ(read("client-arguments.txt"), "");

    std::ifstream log_file(config.path() + "/Korvane/updater.log");
    const std::string log((std::istreambuf_iterator<char>(log_file)), {});
    EXPECT_NE(log.find("Software was successfully updated!"), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_EQ(result.output.find("SECRET"), std::string::npos);
}

// A launch URL given among the arguments after all (a start by hand) has its credentials
// overwritten there while the updater runs; the client still gets it whole.
TEST_F(UpdaterProgram, ALaunchUrlArgumentLosesItsCredentialsWhileTheUpdaterRuns)
{
    write("korvane", kStubClient);
    chmod((install.path() + "/korvane").c_str(), 0755);
    ServedFile slow{"data/a.pak", std::string(30000, 'n'), "throttle"};
    slow.bytes_per_second = 10000;  // three seconds of download to look at the updater meanwhile
    service.serve({"5", {{"korvane", kStubClient}, {"data/a.pak", "old"}}}, {"7", {{"korvane", kStubClient}, slow}});

    const std::string url = "korvane://play?token=SECRET-TOKEN&password=SECRET-PASS&game=4";
    ChildProcess updater({KR_UPDATER_PROGRAM, "-host", service.address(), "-software", UpdateServicePeer::kSoftware,
                          "-version", "5", "-url", url, "-path", install.path(), "-language", "en"},
                         environment(""));
    ASSERT_TRUE(updater.started());
    std::optional<std::string> request;
    while ((request = service.next_request(std::chrono::seconds(30))) && request->rfind("GET", 0) != 0) {
    }
    ASSERT_TRUE(request) << "no download began";
    const std::string readable = readable_arguments(updater.pid());
    EXPECT_NE(readable.find("-url korvane://play?token=************&password=***********&game=4 -path"),
              std::string::npos)
        << readable;
    EXPECT_EQ(readable.find("SECRET"), std::string::npos) << readable;

    ASSERT_EQ(updater.wait(std::chrono::seconds(60)), 0);
    ASSERT_TRUE(kr_test::poll_until([&] { return !read("client-launch-url.txt").empty(); }));
    EXPECT_EQ(read("client-launch-url.txt"), url);
    EXPECT_EQ(read("client-arguments.txt"), "");
}

TEST_F(UpdaterProgram, ARunKilledDuringItsDownloadsIsFinishedByTheNext)
{
    write("a.bin", "a5");
    write("b.bin", "b5");
    const ServedList installed{"5", {{"a.bin", "a5"}, {"b.bin", "b5"}}};
    ServedFile slow{"b.bin", std::string(4000, 'b')};
    slow.mode = "throttle";
    slow.bytes_per_second = 400;
    service.serve(installed, {"7", {{"a.bin", "a7"}, slow}});
    {
        std::vector<std::string> argv = {KR_UPDATER_PROGRAM};
        const std::vector<std::string> arguments = update_arguments();
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess program(argv, environment());
        std::optional<std::string> request;
        while ((request = service.next_request(std::chrono::seconds(20))) && request->find("b.bin") == std::string::npos) {
        }
        ASSERT_TRUE(request) << "the download never began";
    }  // killed (SIGKILL) here, in the middle of the download
    ASSERT_GT(top_level().size(), 2u) << "the killed run left nothing to find";

    service.serve(installed, {"7", {{"a.bin", "a7"}, {"b.bin", "b7"}}});
    const CommandResult result = run_program(update_arguments());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(tree(install.path()), (std::map<std::string, std::string>{{"a.bin", "a7"}, {"b.bin", "b7"}}));
}

TEST_F(UpdaterProgram, ARenameFailingPartWayWithoutABackupIsReportedAndPutRightByTheNextRun)
{
    // The installed list names a file the disk lacks, so there is no backup; a folder stands
    // where b.bin goes, so its rename fails after a.bin's.
    write("a.bin", "a5");
    write("b.bin/in-the-way", "x");
    write("c.bin", "c5");
    const ServedList installed{"5", {{"a.bin", "a5"}, {"b.bin", "b5"}, {"c.bin", "c5"}, {"gone.log", "log"}}};
    const ServedList newest{"7", {{"a.bin", "a7"}, {"b.bin", "b7"}, {"c.bin", "c7"}}};
    service.serve(installed, newest);
    const CommandResult failed = run_cancelling_retry();
    EXPECT_EQ(failed.exit_status, 4);  // the run failed and the user gave up
    EXPECT_NE(failed.output.find("Cannot put the new b.bin in place\nThe installation is partly updated; the next "
                                 "update puts every file right.\nNew: a.bin\nStill old: b.bin, c.bin"),
              std::string::npos)
        << failed.output;
    EXPECT_EQ(tree(install.path()),
              (std::map<std::string, std::string>{{"a.bin", "a7"}, {"b.bin/in-the-way", "x"}, {"c.bin", "c5"}}));

    boost::filesystem::remove_all(at("b.bin"));
    const CommandResult next = run_program(update_arguments());
    EXPECT_EQ(next.exit_status, 0) << next.output;
    EXPECT_EQ(tree(install.path()),
              (std::map<std::string, std::string>{{"a.bin", "a7"}, {"b.bin", "b7"}, {"c.bin", "c7"}}));
}

TEST_F(UpdaterProgram, ExitCodesOfTheCommandLine)
{
    EXPECT_EQ(run_program({}).exit_status, 2);
    EXPECT_EQ(run_program({"-software", "s"}).exit_status, 3);
    EXPECT_EQ(run_program({"-version", "5", "-software"}).exit_status, 2);
}

}  // namespace
