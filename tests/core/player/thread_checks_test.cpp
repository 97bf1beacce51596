// The "player thread only" contracts fail loudly: a checked operation called from another
// thread aborts the test program with a line naming it.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "common/thread_checker.h"
#include "network.pb.h"
#include "player/dispatchers/game_controller_dispatcher.h"
#include "recording_host.h"

namespace {

// The thread is joined before the result is read, so the write made through the reference has
// finished and the local variables outlive the thread.
bool on_other_thread(const std::function<bool()>& call)
{
    bool result = false;
    std::thread([&] { result = call(); }).join();
    return result;
}

TEST(ThreadChecker, TheOwnerIsTheBuildingThreadOrTheFirstAfterADetach)
{
    ThreadChecker built_here;
    EXPECT_TRUE(built_here.isCurrent());
    EXPECT_FALSE(on_other_thread([&] { return built_here.isCurrent(); }));

    ThreadChecker handed_over;
    handed_over.detach();
    // After a detach the first query binds the checker to the asking thread and succeeds. The
    // order matters: asking from this thread first would make it the owner.
    EXPECT_TRUE(on_other_thread([&] { return handed_over.isCurrent(); }));  // binds that thread
    EXPECT_FALSE(handed_over.isCurrent());
}

TEST(ThreadCheckerDeathTest, AWrongThreadAbortsNamingTheOperation)
{
    // The threadsafe style runs each death test in a freshly started copy of the program, which
    // suits statements that start threads of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* line;
    };
    const Case cases[] = {
        {"the checker",
         [] {
             ThreadChecker checker;
             // The check reports the enclosing function, which for a lambda is operator(). Its
             // parentheses are escaped below because the expected line is a regular expression.
             std::thread([&] { KR_CHECK_THREAD(checker); }).join();
         },
         "Thread check failed: operator\\(\\) called outside its owner's thread"},
        {"a dispatcher",
         [] {
             RecordingHost host;
             RecordingLink link;
             GameControllerDispatcher dispatcher(&host, &link, "GC");
             ProtobufMessage keep_alive;
             keep_alive.Resize(4);
             std::thread([&] { dispatcher.Dispatch(keep_alive); }).join();
         },
         "Thread check failed: Dispatch called outside its owner's thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.call(), c.line);
    }
}

}  // namespace
