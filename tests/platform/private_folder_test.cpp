/*
 * Runs the private folder functions against real entries in a temporary folder. The first test
 * follows one folder from creation to a second call that takes it over, then tries names already
 * held by a link or a file and names that are not a single path component. The other two empty a
 * folder tree and collect the paths reported through the failure callback.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "os/private_folder.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link would answer for itself and not for its target; a path that cannot be read
// gives 0, which equals no expected mode.
mode_t mode_of(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(PrivateFolder, MadeOrTakenOnlyWhenItIsOurRealFolder)
{
    TempFolder parent;
    std::string folder;
    EXPECT_FALSE(kr_os::make_private_folder(parent.path(), "Updater", folder));
    EXPECT_EQ(folder, parent.path() + "/Updater");
    EXPECT_EQ(mode_of(folder), 0700u);

    // Widening the mode first shows that taking an existing folder also tightens it back to 0700.
    chmod(folder.c_str(), 0755);
    std::string again;
    EXPECT_FALSE(kr_os::make_private_folder(parent.path(), "Updater", again));
    EXPECT_EQ(mode_of(again), 0700u);

    fs::create_directory(parent.path() + "/target");
    fs::create_directory_symlink(parent.path() + "/target", parent.path() + "/Link");
    std::ofstream(parent.path() + "/File") << "x";
    for (const char* name : {"Link", "File"}) {
        std::string refused = "untouched";
        // A refusal leaves the caller's string alone, so the path must be used only after a call
        // without an error.
        EXPECT_EQ(kr_os::make_private_folder(parent.path(), name, refused), std::errc::operation_not_permitted) << name;
        EXPECT_EQ(refused, "untouched");
    }
    for (const char* name : {"", ".", "..", "a/b"}) {
        std::string refused;
        EXPECT_EQ(kr_os::make_private_folder(parent.path(), name, refused), std::errc::invalid_argument) << name;
    }
}

TEST(PrivateFolder, EmptyingRemovesLinksButNotWhatTheyPointTo)
{
    TempFolder parent;
    const std::string folder = parent.path() + "/copy";
    const std::string outside = parent.path() + "/outside";
    fs::create_directories(folder + "/deep/deeper");
    fs::create_directory(outside);
    std::ofstream(outside + "/keep") << "kept";
    std::ofstream(folder + "/deep/deeper/file") << "gone";
    // One link to a folder lies deep in the tree and one to a file lies at the top, so both the
    // descent and the top level must remove links without following them.
    fs::create_directory_symlink(outside, folder + "/deep/to-outside");
    fs::create_symlink(outside + "/keep", folder + "/to-keep");

    std::vector<std::string> failures;
    kr_os::remove_folder_entries(folder, [&](const std::string& path, const std::error_code&) { failures.push_back(path); });

    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(outside + "/keep"));
}

TEST(PrivateFolder, AFolderThatCannotBeReadIsReported)
{
    TempFolder parent;
    std::vector<std::string> failures;
    kr_os::remove_folder_entries(parent.path() + "/missing",
                                 [&](const std::string& path, const std::error_code&) { failures.push_back(path); });
    // The path reported is the folder itself, since there are no entries to name.
    EXPECT_EQ(failures, std::vector<std::string>{parent.path() + "/missing"});
}

}  // namespace
