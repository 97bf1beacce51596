// Runs killed at every phase of their work, and the run after them.

#include <gtest/gtest.h>

#include "Updater/update_exception.h"
#include "child_process.h"
#include "updater_fixture.h"

namespace {

namespace fs = boost::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string kOldProgram = "#!/bin/sh\necho 5\n", kNewProgram = "#!/bin/sh\necho 7\n";

// Release 5 as installed, and release 7, which changes four files of it in four renames.
const Tree kRelease5{{"korvane", kOldProgram}, {"lib/a.so", "a5"},     {"lib/b.so", "b5"},
                     {"data/x.pak", "x5"},     {"data/y.pak", "y5"},   {"notes.txt", "notes"}};
const Tree kRelease7{{"korvane", kNewProgram}, {"lib/a.so", "a7"},     {"lib/b.so", "b7"},
                     {"data/x.pak", "x7"},     {"data/y.pak", "y5"},   {"notes.txt", "notes"}};

class InterruptedRun : public UpdaterFixture {
protected:
    void install_release_5()
    {
        for (const auto& entry : fs::directory_iterator(install.path()))
            fs::remove_all(entry.path());
        for (const auto& [name, content] : kRelease5)
            write(name, content);
        fs::permissions(at("korvane"), fs::perms(0755));
    }

    // The installed list names the folder "data" as one entry; "gone.log" is a listed file the
    // disk lacks, which makes the backup fail.
    ServedList installed_list(bool with_missing_file) const
    {
        ServedList list{"5", {{"korvane", kOldProgram}, {"lib/a.so", "a5"}, {"lib/b.so", "b5"}, {"data", ""},
                              {"notes.txt", "notes"}}};
        if (with_missing_file)
            list.files.emplace_back("gone.log", "log");
        return list;
    }

    // Release 7 in the list order of the renames; the mode of one file may make it fail.
    static ServedList newest_list(const char* lib_b_mode = "ok")
    {
        return ServedList{"7", {{"korvane", kNewProgram}, {"lib/a.so", "a7"}, {"lib/b.so", "b7", lib_b_mode},
                                {"data/x.pak", "x7"}, {"data/y.pak", "y5"}, {"notes.txt", "notes"}}};
    }

    std::string run_in_process()
    {
        auto updater = make_updater(service.address());
        try {
            updater->update();
            return std::string();
        } catch (const UpdateException& error) {
            return error.what();
        }
    }

    UpdateServicePeer service;
};

TEST_F(InterruptedRun, TheNextRunUndoesWhatAKilledRunBeganAndLeavesOneReleaseAndNothingElse)
{
    const struct {
        const char* point;
        int k;
        int failing_commit;      // 0: none; else the rename that fails and starts the rollback
        bool backup_whole = true;
    } cases[] = {
        {"backup", 1, 0},   {"backup", 5, 0},   {"download", 1, 0}, {"download", 4, 0},
        {"commit", 1, 0},   {"commit", 2, 0},   {"commit", 4, 0},   {"restore", 1, 4},
        {"restore", 2, 4},  {"restore", 3, 4},  {"commit", 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + std::to_string(c.k) + (c.backup_whole ? "" : ", no backup"));
        install_release_5();
        service.serve(installed_list(!c.backup_whole), newest_list());
        std::vector<std::string> argv = {KR_STOPPED_UPDATE, service.address(), install.path(), c.point,
                                         std::to_string(c.k)};
        if (c.failing_commit)
            argv.push_back(std::to_string(c.failing_commit));
        ASSERT_EQ(run_command(argv).exit_status, -1) << "the run was not killed";
        ASSERT_NE(tree(install.path()), kRelease5) << "the killed run left nothing to find";

        if (c.backup_whole) {
            // A run that fails before its own renames shows what the interrupted one was undone to.
            service.serve(installed_list(false), newest_list("404"));
            EXPECT_EQ(run_in_process().rfind("Curl error: (22)", 0), 0u);
            EXPECT_EQ(tree(install.path()), kRelease5);
        }
        service.serve(installed_list(false), newest_list());
        EXPECT_EQ(run_in_process(), "");
        EXPECT_EQ(tree(install.path()), kRelease7);
        EXPECT_EQ(fs::status(at("korvane")).permissions(), fs::perms(0755));
    }
}

}  // namespace
