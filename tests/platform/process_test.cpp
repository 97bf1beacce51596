/*
 * Starts real child processes and takes real lock files to check what crosses from parent to
 * child. The children are Python scripts that write what they received to a record file, which the
 * tests read after reaping the child. The lock tests point the runtime folder at a temporary one,
 * so they do not meet the locks of a running program.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "os/instance_lock.h"
#include "os/process.h"
#include "poll_until.h"
#include "scoped_environment.h"
#include "temp_folder.h"

namespace {

// Writes its arguments, one a line, and then its working folder into the file named first.
constexpr const char* kRecorder =
    "import os, sys\n"
    "with open(sys.argv[1] + '.part', 'w') as out:\n"
    "    out.write('\\n'.join(sys.argv[2:] + [os.getcwd()]))\n"
    "os.rename(sys.argv[1] + '.part', sys.argv[1])\n";

// A file that cannot be opened reads as an empty text, so a missing record shows up as a failed
// comparison.
std::string read_file(const std::string& path)
{
    std::ifstream input(path);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Waits for the child with a bound, killing it when it does not end.
void reap(pid_t pid)
{
    int status = 0;
    // With WNOHANG, waitpid answers 0 while the child still runs, so only the child's own id ends
    // the polling.
    if (!kr_test::poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, {}, std::chrono::seconds(10))) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait ends and collects the child instead of
        // leaving a zombie.
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "child " << pid << " did not end";
    }
}

TEST(StartDetached, EachArgumentArrivesWholeInTheWorkingFolder)
{
    TempFolder temp;
    const std::string record = temp.path() + "/record";
    // Spaces, quotes, shell syntax and an empty argument are all things a command line passed
    // through a shell or joined into one string would split, run or lose.
    const std::vector<std::string> arguments = {
        "-c", kRecorder, record,
        "korvane://play?token=a b&game=\"x\"&restart-flag=1",
        "$(touch injected); rm -rf x",
        "'single' \\back",
        "",
    };
    const pid_t pid = kr_os::start_detached(kPeerPython, arguments, temp.path());
    ASSERT_GT(pid, 0);
    reap(pid);
    ASSERT_TRUE(file_exists(record));
    std::string expected;
    // The first three entries are used up by Python and the recorder: the option, the script and
    // the record path. What the script writes back starts at index 3, and the empty argument shows
    // as an empty line.
    for (size_t i = 3; i < arguments.size(); ++i)
        expected += arguments[i] + "\n";
    // The child's getcwd gives a path with links resolved, so the temporary path must be resolved
    // too before the two are compared.
    char real[PATH_MAX];
    ASSERT_NE(realpath(temp.path().c_str(), real), nullptr);
    EXPECT_EQ(read_file(record), expected + real);
    EXPECT_FALSE(file_exists(temp.path() + "/injected"));
}

// What the child is handed in its environment reaches it, replacing our variable of that name;
// the rest of our environment is inherited.
TEST(StartDetached, TheGivenVariablesReachTheChildsEnvironment)
{
    TempFolder temp;
    const std::string record = temp.path() + "/record";
    ScopedEnvironment ours("KR_TEST_HANDED", "ours");
    ScopedEnvironment inherited("KR_TEST_INHERITED", "inherited");
    const char* recorder =
        "import os, sys\n"
        "with open(sys.argv[1] + '.part', 'w') as out:\n"
        "    out.write(os.environ.get('KR_TEST_HANDED', '-') + '|' + os.environ.get('KR_TEST_INHERITED', '-') + '|' +\n"
        "              os.environ.get('KR_TEST_NEW', '-'))\n"
        "os.rename(sys.argv[1] + '.part', sys.argv[1])\n";
    const pid_t pid = kr_os::start_detached(kPeerPython, {"-c", recorder, record}, std::string(),
                                            {{"KR_TEST_HANDED", "korvane://h/?token=a b&x=\"y\""}, {"KR_TEST_NEW", "new"}});
    ASSERT_GT(pid, 0);
    reap(pid);
    EXPECT_EQ(read_file(record), "korvane://h/?token=a b&x=\"y\"|inherited|new");
    // The replacement applies to the child alone; the parent's variable keeps its value.
    EXPECT_STREQ(std::getenv("KR_TEST_HANDED"), "ours");
}

TEST(StartDetached, MissingProgramOrFolderFails)
{
    TempFolder temp;
    // The failure is known to the caller at once as -1, with no child left to reap.
    EXPECT_EQ(kr_os::start_detached(temp.path() + "/no-such-program", {}), -1);
    EXPECT_EQ(kr_os::start_detached(kPeerPython, {"-c", "pass"}, temp.path() + "/no-such-folder"), -1);
}

TEST(InstanceLock, OneHolderAtATimeAndNotPassedToChildren)
{
    TempFolder temp;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", temp.path().c_str());
    pid_t child = -1;
    {
        kr_os::instance_lock first("test-instance");
        ASSERT_TRUE(first.held());
        EXPECT_TRUE(file_exists(temp.path() + "/test-instance.lock"));
        kr_os::instance_lock second("test-instance");
        EXPECT_FALSE(second.held());
        // Locks exclude each other by name, so a different name can be held at the same time.
        kr_os::instance_lock other("other-instance");
        EXPECT_TRUE(other.held());
        // A program started while the lock is held keeps running after we let go of it.
        child = kr_os::start_detached(kPeerPython, {"-c", "import time; time.sleep(30)"});
        ASSERT_GT(child, 0);
    }
    // The child is still asleep here. Had it inherited the open lock, the name would stay taken
    // after the first holder's scope ended.
    kr_os::instance_lock again("test-instance");
    EXPECT_TRUE(again.held());
    // The child sleeps for 30 seconds and reap waits only 10, so it is killed first to keep reap
    // from reporting a failure.
    kill(child, SIGKILL);
    reap(child);
}

TEST(InstanceLock, NamesThatAreNotPlainFileNamesAreRefused)
{
    TempFolder temp;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", temp.path().c_str());
    EXPECT_FALSE(kr_os::instance_lock("").held());
    EXPECT_FALSE(kr_os::instance_lock("../escape").held());
    // The refused name must not leave a lock file one folder above the runtime folder either.
    EXPECT_FALSE(file_exists(temp.path() + "/../escape.lock"));
}

}  // namespace
