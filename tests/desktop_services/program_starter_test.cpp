// The programs the client hands work to (the URL opener, the configurator, the updater) are
// started without waiting and collected when they end.
#include "program_starter.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "child_process.h"
#include "poll_until.h"

namespace {

// True while the process exists, also as a zombie that nobody has collected.
bool process_exists(int pid)
{
    return ::kill(pid, 0) == 0;
}

TEST(DetachedProgramStarterTest, StartsWithoutWaitingAndCollectsEachProgramWhenItEnds)
{
    desktop::DetachedProgramStarter starter;
    const int quick = starter.start(kPeerPython, {"-c", "pass"}, std::string(), {});
    const auto started = std::chrono::steady_clock::now();
    const int lasting = starter.start(kPeerPython, {"-c", "import time; time.sleep(60)"}, std::string(), {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "start does not wait";
    ASSERT_GT(quick, 0);
    ASSERT_GT(lasting, 0);

    EXPECT_TRUE(kr_test::poll_until([&] { return !process_exists(quick); })) << "an ended program stays no zombie";
    EXPECT_TRUE(process_exists(lasting));
    ::kill(lasting, SIGKILL);
    EXPECT_TRUE(kr_test::poll_until([&] { return !process_exists(lasting); }))
        << "a program that ends later is collected too";
}

}  // namespace
