// The OS calls of the desktop shell: the program facts and the hand-over between two starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "os/handover.h"
#include "os/instance_lock.h"
#include "os/program_info.h"
#include "temp_folder.h"

namespace {

TEST(ProgramInfoTest, ThePathFolderAndTracerAreRead)
{
    std::string path;
    ASSERT_TRUE(kr_os::program_path(path));
    EXPECT_EQ(path.front(), '/');
    // The result has no trailing slash, and a bare name without any slash has an empty folder.
    EXPECT_EQ(kr_os::folder_of("/opt/korvane/korvane"), "/opt/korvane");
    EXPECT_EQ(kr_os::folder_of("korvane"), "");
    // The folder plus the tail that starts at the last slash must give the path back, as
    // "/opt/korvane" and "/korvane" do.
    EXPECT_EQ(kr_os::folder_of(path) + path.substr(path.find_last_of('/')), path);
    EXPECT_FALSE(kr_os::debugger_attached());
}

class HandoverTest : public ::testing::Test {
protected:
    // The folder member is built before this body runs, so its path is ready when the variable is
    // set.
    HandoverTest()
    {
        ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    }
    TempFolder folder;
};

TEST_F(HandoverTest, ASecondStartReachesTheListenerOfTheLockHolder)
{
    EXPECT_FALSE(kr_os::request_handover("korvane-test")) << "nobody listens yet";

    kr_os::instance_lock first("korvane-test");
    ASSERT_TRUE(first.held());
    kr_os::handover_listener listener("korvane-test");
    ASSERT_TRUE(listener.listening());
    EXPECT_FALSE(listener.poll_request());

    kr_os::instance_lock second("korvane-test");
    EXPECT_FALSE(second.held());
    // Both requests succeed before the listener polls and on the same thread, so a request cannot
    // depend on an answer from the listener.
    EXPECT_TRUE(kr_os::request_handover("korvane-test"));
    EXPECT_TRUE(kr_os::request_handover("korvane-test"));
    EXPECT_TRUE(listener.poll_request());
    EXPECT_FALSE(listener.poll_request()) << "both requests were taken by one poll";

    // The socket is private to the user.
    struct stat status;
    ASSERT_EQ(::stat((folder.path() + "/korvane-test.sock").c_str(), &status), 0);
    // The mask keeps the bits of group and others: mode 0700 gives 0, while 0644 would leave 044.
    EXPECT_EQ(status.st_mode & 0077, 0u);
}

TEST_F(HandoverTest, AListenerReplacesTheSocketLeftByAnEndedInstanceAndRemovesItsOwn)
{
    const std::string socket_path = folder.path() + "/korvane-test.sock";
    // A plain file under the socket's name is enough to block a new socket until the listener
    // removes it.
    folder.write_file("korvane-test.sock", "left over");
    {
        kr_os::handover_listener listener("korvane-test");
        ASSERT_TRUE(listener.listening());
        EXPECT_TRUE(kr_os::request_handover("korvane-test"));
        EXPECT_TRUE(listener.poll_request());
    }
    // The listener's scope has ended, so the missing path shows that its destructor removed the
    // socket.
    struct stat status;
    EXPECT_NE(::stat(socket_path.c_str(), &status), 0);
    EXPECT_FALSE(kr_os::handover_listener("../escape").listening());
}

}  // namespace
