/*
 * Checks where the user data folder is placed, that it is created private, and what happens when
 * it cannot be made. Each test sets the environment variables through scoped objects and keeps the
 * result inside a temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "os/user_folders.h"
#include "scoped_environment.h"
#include "temp_folder.h"

namespace {

// A failed stat is reported together with its path, which tells apart a missing folder from one
// with wrong permissions.
mode_t mode_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(UserDataFolder, UnderXdgConfigHomeCreatedPrivate)
{
    TempFolder temp;
    const std::string config = temp.path() + "/config";
    ScopedEnvironment xdg("XDG_CONFIG_HOME", config.c_str());
    std::string folder;
    ASSERT_TRUE(kr_os::user_data_folder(folder));
    EXPECT_EQ(folder, config + "/Korvane");
    // The parent did not exist either, so both levels must be created with mode 0700.
    EXPECT_EQ(mode_of(config), 0700u);
    EXPECT_EQ(mode_of(folder), 0700u);
    // A second call finds it.
    std::string again;
    ASSERT_TRUE(kr_os::user_data_folder(again));
    EXPECT_EQ(again, folder);
}

TEST(UserDataFolder, FallsBackToHomeConfig)
{
    TempFolder temp;
    ScopedEnvironment home("HOME", temp.path().c_str());
    // A null, an empty and a relative value all count as no usable setting. From the second pass
    // on the folder already exists and is simply found.
    for (const char* xdg_value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        ScopedEnvironment xdg("XDG_CONFIG_HOME", xdg_value);
        std::string folder;
        ASSERT_TRUE(kr_os::user_data_folder(folder));
        EXPECT_EQ(folder, temp.path() + "/.config/Korvane");
    }
}

TEST(UserDataFolder, FailsWhenAFileBlocksTheWay)
{
    TempFolder temp;
    // A plain file sits where the configuration folder should be, so no folder can be created
    // beneath it.
    const std::string blocker = temp.write_file("config", "not a folder");
    ScopedEnvironment xdg("XDG_CONFIG_HOME", blocker.c_str());
    std::string folder = "unchanged";
    EXPECT_FALSE(kr_os::user_data_folder(folder));
    EXPECT_EQ(folder, "unchanged");
}

}  // namespace
