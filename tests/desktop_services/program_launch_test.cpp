/*
 * Checks how the updater and the configurator are started. The fixture builds an installation
 * folder and a run-time folder, and update() runs UpdaterLauncher over them. The launcher is
 * expected to copy the updater and its libraries into a sub-folder of the run-time folder and to
 * start that copy. Tests then compare the files on disk, the start kept by RecordingStarter and
 * the captured log. One test uses the real starter with a small script, to see what a process
 * truly receives.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "log_capture.h"
#include "poll_until.h"
#include "program_launch.h"
#include "recording_starter.h"
#include "temp_folder.h"
#include "updater_options.h"

namespace {

namespace fs = std::filesystem;
using desktop::ClientIdentity;
using desktop::UpdaterLauncher;

constexpr const char* kUpdateAddress = "https://update.example/";
// Blanks, quotes and an option name: all of it must reach the updater as the URL.
constexpr const char* kAwkwardUrl = "korvane://x?token=a b\"c' -path /tmp/evil&language=\"ru\" -path";

// A file that cannot be opened gives an empty string, the same as an empty file, so callers
// compare with text that is not empty.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists one level only, a sub-folder by its own name. The set makes the comparison independent of
// directory order, and a missing folder throws.
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// An installation folder and a private run-time folder, with a launcher over a recording starter.
class UpdaterLaunchTest : public ::testing::Test {
protected:
    UpdaterLaunchTest()
    {
        fs::create_directory(install());
        fs::create_directory(runtime());
        // create_directory leaves the mode to the umask, for example 0755 under 022, so the
        // private mode is set explicitly.
        chmod(runtime().c_str(), 0700);
        write(install() + "/KorvaneUpdater", "updater");
        write(install() + "/libkr_helper.so", "library");
    }

    std::string install() const { return root_.path() + "/install"; }
    std::string runtime() const { return root_.path() + "/runtime"; }
    // Not created by the fixture, so a test can first put a link, an open folder or another user's
    // folder in its place.
    std::string copy_folder() const { return runtime() + "/KorvaneUpdaterTemp"; }
    // Replaces the content of an existing file but creates no parent folder, and a failed write
    // goes unreported.
    static void write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

    // Makes a new launcher on each call, so a second update() shares with the first only what is
    // on disk and what starter_ recorded.
    void update(const std::string& launch_url = kAwkwardUrl)
    {
        UpdaterLauncher(install(), runtime(), ClientIdentity{"windows-desktop", 59851}, starter_)
            .Update(kUpdateAddress, launch_url, "ru");
    }

    TempFolder root_;
    RecordingStarter starter_;
};

// Every local user can read a process's arguments, only its own user its environment: the
// launch URL, with its token or password, goes in the environment.
TEST_F(UpdaterLaunchTest, TheCopyStartsWithEachValueAsOneArgumentAndTheUrlInItsEnvironment)
{
    update();
    ASSERT_EQ(starter_.starts.size(), 1u);
    const RecordedStart& start = starter_.starts[0];
    EXPECT_EQ(start.program, copy_folder() + "/KorvaneUpdater");
    EXPECT_EQ(start.working_folder, copy_folder());
    // Each value is an element of its own, with no quoting or joining. The URL must be absent
    // here, and the exact comparison of variables below shows it is the one variable passed.
    const std::vector<std::string> expected = {"-host",    kUpdateAddress, "-software", "windows-desktop",
                                               "-version", "59851",        "-path",     install(),
                                               "-language", "ru"};
    EXPECT_EQ(start.arguments, expected);
    EXPECT_EQ(start.variables, (kr_os::environment_variables{{"KORVANE_LAUNCH_URL", kAwkwardUrl}}));
}

// The updater reads every argument that equals an option name as that option, values too. Read
// by the updater's own parser, each value must come back as given, whatever the URL holds.
TEST_F(UpdaterLaunchTest, TheUpdaterReadsBackEveryValueWhateverTheUrlHolds)
{
    // Apart from the awkward URL, these are option names. Passed as an argument, "-path" would be
    // read as the option and take the place of a real value.
    for (const std::string& url : {std::string(kAwkwardUrl), std::string("-host"), std::string("-path"),
                                  std::string("-language"), std::string("-url")}) {
        // Starts pile up in the recorder, so without this the second URL would fail the size
        // check.
        starter_.starts.clear();
        update(url);
        ASSERT_EQ(starter_.starts.size(), 1u);
        // Begins with the program name, as main receives it, then the ten recorded arguments, so
        // the count is 11. The pointers borrow from starts[0], which must not change until parsing
        // is done.
        std::vector<const char*> argv = {"KorvaneUpdater"};
        for (const std::string& argument : starter_.starts[0].arguments)
            argv.push_back(argument.c_str());
        const updater_options_s options = parse_command_line(argv.data(), static_cast<int>(argv.size()));
        EXPECT_EQ(options.url, "");
        EXPECT_EQ(starter_.starts[0].variables.at("KORVANE_LAUNCH_URL"), url);
        EXPECT_EQ(options.host, kUpdateAddress) << url;
        EXPECT_EQ(options.software, "windows-desktop") << url;
        EXPECT_EQ(options.version, "59851") << url;
        EXPECT_EQ(options.path, install()) << url;
        EXPECT_EQ(options.language, "ru") << url;
    }
}

TEST_F(UpdaterLaunchTest, OnlyTheUpdaterAndLibrariesWithExactlyTheLibraryExtensionAreCopied)
{
    // Each entry misses the rule in one way: letter case, a version suffix, another program name,
    // a suffix on the updater's name, and a folder that merely ends in .so.
    write(install() + "/Codec.SO", "upper-case extension");
    write(install() + "/libavcodec.so.59", "versioned library");
    write(install() + "/korvane", "client");
    write(install() + "/KorvaneUpdater.old", "old updater");
    fs::create_directory(install() + "/plugins.so");
    write(install() + "/plugins.so/inner.so", "in a sub-folder");

    update();

    EXPECT_EQ(names_in(copy_folder()), (std::set<std::string>{"KorvaneUpdater", "libkr_helper.so"}));
    EXPECT_EQ(read_file(copy_folder() + "/KorvaneUpdater"), "updater");
    struct stat status {};
    ASSERT_EQ(stat(copy_folder().c_str(), &status), 0);
    // The mask drops the file type and keeps the permission and special bits, so the mode must be
    // exactly 0700.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(UpdaterLaunchTest, ASecondUpdateEmptiesTheCopyFolderWithoutFollowingLinks)
{
    update();
    const std::string outside = root_.path() + "/outside";
    fs::create_directory(outside);
    write(outside + "/keep", "not ours to remove");
    write(copy_folder() + "/stale.txt", "left by the first update");
    fs::create_directory(copy_folder() + "/old");
    // Links at two depths: a folder link inside a sub-folder and a file link at the top. Emptying
    // must remove the links themselves; following either one would delete outside/keep.
    fs::create_directory_symlink(outside, copy_folder() + "/old/link");
    fs::create_symlink(outside + "/keep", copy_folder() + "/file-link");

    update();

    EXPECT_EQ(names_in(copy_folder()), (std::set<std::string>{"KorvaneUpdater", "libkr_helper.so"}));
    EXPECT_EQ(read_file(outside + "/keep"), "not ours to remove");
    EXPECT_EQ(starter_.starts.size(), 2u);
}

TEST_F(UpdaterLaunchTest, ACopyFolderThatIsALinkIsRefused)
{
    const std::string elsewhere = root_.path() + "/elsewhere";
    fs::create_directory(elsewhere);
    write(elsewhere + "/keep", "someone else's");
    // The target belongs to the same user, so being a link is what sets this folder apart from an
    // acceptable one.
    fs::create_directory_symlink(elsewhere, copy_folder());
    LogCapture log;

    update();
    log.flush();

    EXPECT_TRUE(starter_.starts.empty());
    // The target keeps exactly its one file, so nothing was emptied or copied through the link
    // before the refusal.
    EXPECT_EQ(names_in(elsewhere), std::set<std::string>{"keep"});
    EXPECT_EQ(log.matching("Create temp path (" + copy_folder() + ") failed with error").size(), 1u);
}

TEST_F(UpdaterLaunchTest, ACopyFolderOfAnotherUserIsRefused)
{
    // chown to another user fails without root, so the test is skipped rather than reported as
    // failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    constexpr uid_t kOtherUser = 65534;
    fs::create_directory(copy_folder());
    ASSERT_EQ(chown(copy_folder().c_str(), kOtherUser, kOtherUser), 0);
    // Root can still write here after the change of owner. The text must survive, which shows that
    // the refusal comes before any emptying or copying.
    write(copy_folder() + "/KorvaneUpdater", "planted");

    update();

    EXPECT_TRUE(starter_.starts.empty());
    EXPECT_EQ(read_file(copy_folder() + "/KorvaneUpdater"), "planted");
}

TEST_F(UpdaterLaunchTest, AnOwnCopyFolderLeftOpenIsMadePrivate)
{
    fs::create_directory(copy_folder());
    // Set apart from the creation because the umask would narrow it. Unlike a link or another
    // user's folder, the user's own folder is corrected and then used.
    chmod(copy_folder().c_str(), 0777);

    update();

    struct stat status {};
    ASSERT_EQ(stat(copy_folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(starter_.starts.size(), 1u);
}

TEST_F(UpdaterLaunchTest, WrongRequestsStartNothing)
{
    struct Case {
        std::string address;
        std::string launch_url;
        std::string program_folder;
        std::string runtime_folder;
        std::string expected_line;
    };
    const std::string missing_folder = root_.path() + "/nowhere";
    // Each row spoils one input and keeps the others valid, so the expected line points to that
    // input alone. The fourth row names a folder that is never created, so the updater is missing
    // from it.
    const Case cases[] = {
        {"", kAwkwardUrl, install(), runtime(), "Update with wrong param: url is empty!"},
        {kUpdateAddress, "", install(), runtime(), "Update with wrong param: player_launch_url is empty!"},
        {kUpdateAddress, kAwkwardUrl, "", runtime(), "Failed to get Korvane dir!"},
        {kUpdateAddress, kAwkwardUrl, missing_folder, runtime(),
         "Something went wrong during updating! The " + missing_folder + "/KorvaneUpdater doesn't exist!"},
        {kUpdateAddress, kAwkwardUrl, install(), "", "Getting temp path failed with error"},
    };
    for (const Case& test : cases) {
        LogCapture log;
        UpdaterLauncher(test.program_folder, test.runtime_folder, ClientIdentity{"windows-desktop", 59851}, starter_)
            .Update(test.address, test.launch_url, "en");
        log.flush();
        EXPECT_EQ(log.matching(test.expected_line).size(), 1u) << test.expected_line;
    }
    // The recorder is shared by all rows, so this one check after the loop covers them all.
    EXPECT_TRUE(starter_.starts.empty());
}

TEST_F(UpdaterLaunchTest, AFailedStartIsLogged)
{
    // The recorder still notes the start and returns -1, the result of a start that fails.
    starter_.result = -1;
    LogCapture log;
    update();
    log.flush();
    EXPECT_EQ(log.matching("Failed to run " + copy_folder() + "/KorvaneUpdater").size(), 1u);
}

// The whole way through a real process start: a stub updater records what it was given.
TEST_F(UpdaterLaunchTest, AStubUpdaterReceivesTheArgumentsInTheCopyFolder)
{
    const std::string record = root_.path() + "/record";
    // The script writes to a .part file and renames it when complete. The rename happens in one
    // step, so the poll below cannot find a half-written record. A missing variable would show as
    // "-".
    write(install() + "/KorvaneUpdater",
          "#!/usr/bin/python3\n"
          "import os, sys\n"
          "with open('" + record + ".part', 'w') as out:\n"
          "    out.write('\\n'.join(sys.argv[1:] + [os.environ.get('KORVANE_LAUNCH_URL', '-'), os.getcwd()]))\n"
          "os.rename('" + record + ".part', '" + record + "')\n");
    // A file written through ofstream has no execute bit, and the copy needs it to be started as a
    // program.
    chmod((install() + "/KorvaneUpdater").c_str(), 0755);
    desktop::DetachedProgramStarter starter;

    UpdaterLauncher(install(), runtime(), ClientIdentity{"windows-desktop", 59851}, starter)
        .Update(kUpdateAddress, kAwkwardUrl, "en");

    // The real starter returns without waiting for the program, so the record may not exist yet
    // when Update comes back.
    ASSERT_TRUE(kr_test::poll_until([&] { return access(record.c_str(), F_OK) == 0; }));
    // One line per argument, then the URL from the environment, then the working folder. getcwd
    // gives a path with links resolved, so the last line matches only if the temporary path holds
    // none.
    EXPECT_EQ(read_file(record), "-host\n" + std::string(kUpdateAddress) + "\n-software\nwindows-desktop\n-version\n59851\n" +
                                     "-path\n" + install() + "\n-language\nen\n" + kAwkwardUrl + "\n" +
                                     copy_folder());
}

TEST(ConfiguratorStart, TheLanguageAndOnlyAGivenLaunchUrlInTheEnvironment)
{
    struct Case {
        std::string launch_url;
        kr_os::environment_variables expected_variables;
    };
    const Case cases[] = {
        {"korvane://x?token=a b\"c", {{"KORVANE_LAUNCH_URL", "korvane://x?token=a b\"c"}}},
        {"", {}},  // the hot key: the configurator then does not restart the client
    };
    for (const Case& test : cases) {
        RecordingStarter starter;
        EXPECT_TRUE(desktop::StartKorvaneConfigurator("/opt/korvane", "ru", test.launch_url, starter));
        ASSERT_EQ(starter.starts.size(), 1u);
        EXPECT_EQ(starter.starts[0].program, "/opt/korvane/korvane_configurator");
        // The language is the sole argument, with no option name before it.
        EXPECT_EQ(starter.starts[0].arguments, std::vector<std::string>{"ru"});
        EXPECT_EQ(starter.starts[0].variables, test.expected_variables);
        EXPECT_EQ(starter.starts[0].working_folder, "");
    }
}

TEST(ConfiguratorStart, FailuresAreReported)
{
    RecordingStarter starter;
    LogCapture log;
    // An empty folder fails before the starter is called. With -1 set below, the start is tried
    // and its result appears in the log line, so the two failures can be told apart.
    EXPECT_FALSE(desktop::StartKorvaneConfigurator("", "en", "", starter));
    EXPECT_TRUE(starter.starts.empty());
    starter.result = -1;
    EXPECT_FALSE(desktop::StartKorvaneConfigurator("/opt/korvane", "en", "", starter));
    log.flush();
    EXPECT_EQ(log.matching("Failed to start Korvane configurator (GetKorvaneDir)").size(), 1u);
    EXPECT_EQ(log.matching("Failed to start Korvane configurator (CreateProcess). Error: -1").size(), 1u);
}

}  // namespace
