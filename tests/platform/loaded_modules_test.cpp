/*
 * Checks the module list from two sides: a hand-written text in the Linux memory map format, for
 * which the exact names and their order are known, and the running test process, where only the
 * test program's own name can be counted on.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "os/loaded_modules.h"

namespace {

TEST(LoadedModules, EachMappedFileOnceInOrderOfItsFirstMapping)
{
    // The libc file comes back after other mappings, so dropping only neighbouring repeats would
    // list it twice. The name with a space must stay whole and lose its deleted mark.
    const std::string maps =
        "55d0c0a00000-55d0c0a28000 r--p 00000000 08:01 1234   /opt/korvane/korvane\n"
        "55d0c0a28000-55d0c0b00000 r-xp 00028000 08:01 1234   /opt/korvane/korvane\n"
        "55d0c1e00000-55d0c1e21000 rw-p 00000000 00:00 0      [heap]\n"
        "7f1c2a000000-7f1c2a022000 r--p 00000000 08:01 99     /usr/lib/x86_64-linux-gnu/libc.so.6\n"
        "7f1c2b000000-7f1c2b010000 r-xp 00000000 08:01 77     /tmp/overlay/ltc_help32 v2.so (deleted)\n"
        "7f1c2c000000-7f1c2c001000 rw-p 00000000 00:00 0 \n"
        "garbage line\n"
        "7f1c2d000000-7f1c2d001000 r--p 00000000 08:01 99     /usr/lib/x86_64-linux-gnu/libc.so.6\n"
        "7ffd1e000000-7ffd1e021000 rw-p 00000000 00:00 0      [stack]\n";
    EXPECT_EQ(kr_os::module_names_in_maps(maps),
              (std::vector<std::string>{"korvane", "libc.so.6", "ltc_help32 v2.so"}));
}

TEST(LoadedModules, ThisProcessListsItsOwnProgram)
{
    const std::vector<std::string> names = kr_os::loaded_module_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "platform_os_files_test"), names.end());
}

}  // namespace
