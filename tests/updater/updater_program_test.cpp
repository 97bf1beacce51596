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
    CommandResult run_program(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {KR_UPDATER_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_command(argv, std::chrono::seconds(60),
                           {"XDG_CONFIG_HOME=" + config.path(), "DISPLAY=", "HOME=" + config.path(),
                            awaited_client_environment()});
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

    // A client of another installation runs meanwhile: the test's updater waits only for its own.
    TempFolder elsewhere;
    const std::string stranger = elsewhere.path() + "/korvane";
    boost::filesystem::copy_file("/bin/sleep", stranger);
    ChildProcess running_stranger({stranger, "60"});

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

TEST_F(UpdaterProgram, ExitCodesOfTheCommandLine)
{
    EXPECT_EQ(run_program({}).exit_status, 2);
    EXPECT_EQ(run_program({"-software", "s"}).exit_status, 3);
    EXPECT_EQ(run_program({"-version", "5", "-software"}).exit_status, 2);
}

}  // namespace
