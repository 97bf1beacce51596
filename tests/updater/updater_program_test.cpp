// The KorvaneUpdater program as the client starts it, against the loopback update service.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "child_process.h"
#include "poll_until.h"
#include "updater_fixture.h"

namespace {

// Records the arguments it was started with, one per line, next to itself.
constexpr const char* kStubClient =
    "#!/usr/bin/python3\n"
    "import os, sys\n"
    "with open(os.path.join(os.getcwd(), 'client-arguments.txt'), 'w') as out:\n"
    "    out.write('\\n'.join(sys.argv[1:]))\n";

class UpdaterProgram : public UpdaterFixture {
protected:
    std::vector<std::string> environment() const
    {
        return {"XDG_CONFIG_HOME=" + config.path(), "DISPLAY=", "HOME=" + config.path()};
    }

    CommandResult run_program(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {KR_UPDATER_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_command(argv, std::chrono::seconds(60), environment());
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

TEST_F(UpdaterProgram, ReplacesFilesAndStartsTheClientWithTheLaunchUrlAsOneArgument)
{
    write("korvane", kStubClient);
    chmod((install.path() + "/korvane").c_str(), 0755);
    write("data/a.pak", "old data");
    const ServedList installed{"5", {{"korvane", kStubClient}, {"data/a.pak", "old data"}}};
    service.serve(installed, {"7", {{"korvane", kStubClient}, {"data/a.pak", "new data"}}});

    const std::string url = "korvane://play?token=SECRET-TOKEN&password=SECRET-PASS&game=4 -m";
    const CommandResult result = run_program({"-host", service.address(), "-software", UpdateServicePeer::kSoftware,
                                              "-version", "5", "-url", url, "-path", install.path(), "-language", "ru"});
    ASSERT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(read("data/a.pak"), "new data");
    ASSERT_TRUE(kr_test::poll_until([&] { return !read("client-arguments.txt").empty(); }));
    EXPECT_EQ(read("client-arguments.txt"), url);

    std::ifstream log_file(config.path() + "/Korvane/updater.log");
    const std::string log((std::istreambuf_iterator<char>(log_file)), {});
    EXPECT_NE(log.find("Software was successfully updated!"), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_EQ(result.output.find("SECRET"), std::string::npos);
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
