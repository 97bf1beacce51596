/*
 * Compares the program's version constants with the short revision that git reports for the source
 * tree while the test runs, falling back to "unknown" when git gives none.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/version.h"

namespace {

// What the checkout the test was built from names as its revision, or "unknown" outside one.
std::string checkoutRevision()
{
    const std::string command = "git -C '" KR_TEST_SOURCE_DIR "' rev-parse --short=7 HEAD 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "unknown";
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    std::string revision = read ? line : "";
    while (!revision.empty() && (revision.back() == '\n' || revision.back() == '\r')) revision.pop_back();
    // popen only starts a shell, so it succeeds even when git is missing or fails; the exit status
    // and an empty line reveal that.
    return status == 0 && !revision.empty() ? revision : "unknown";
}

}  // namespace

TEST(VersionTest, TheVersionTextNamesTheCheckoutsRevisionAndTheBuildConfiguration)
{
    EXPECT_EQ(std::string(kr_version::kSourceRevision), checkoutRevision());
    // The configuration macro must be a string literal, as it is joined to "-" at compile time;
    // revision abc1234 gives "1.4.47.59851-abc1234-" and then the configuration.
    EXPECT_EQ(std::string(kr_version::kClientVersionText),
              std::string("1.4.47.59851-") + checkoutRevision() + "-" KR_TEST_BUILD_CONFIGURATION);
}
