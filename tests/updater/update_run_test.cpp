#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <thread>

#include "Updater/commit_journal.h"
#include "Updater/update_exception.h"
#include "log_capture.h"
#include "poll_until.h"
#include "updater_fixture.h"

namespace {

namespace fs = boost::filesystem;
using Kinds = std::vector<int>;
using Tree = std::map<std::string, std::string>;

// An updater whose single steps fail where a test says.
class FaultyUpdater : public Updater {
public:
    using Updater::Updater;

    std::string fail_commit_of;   // putting the new file of this name in place fails
    std::string fail_restore_of;  // copying this name back from the backup fails (no space)
    std::string unreadable;       // the status of this name cannot be read

    bool rename(const fs::path& from, const fs::path& to, boost::system::error_code& error) override
    {
        if (to.filename() == fail_commit_of && from.extension() == ".new") {
            error = boost::system::errc::make_error_code(boost::system::errc::io_error);
            return false;
        }
        return Updater::rename(from, to, error);
    }
    bool copy_file(const fs::path& from, const fs::path& to, boost::system::error_code& error) override
    {
        if (from.filename() == fail_restore_of && to.extension() == ".restore") {
            error = boost::system::errc::make_error_code(boost::system::errc::no_space_on_device);
            return false;
        }
        return Updater::copy_file(from, to, error);
    }
    bool is_directory(const fs::path& path) override
    {
        if (path.filename() == unreadable)
            throw fs::filesystem_error("status", path,
                                       boost::system::errc::make_error_code(boost::system::errc::permission_denied));
        return Updater::is_directory(path);
    }
};

// Every entry below the folder (folders too) with what a test compares of it; files' bytes are
// read, nothing else is opened, so a named pipe does not hold the test up.
enum class Detail {
    content_and_mode,
    // Also the owner, the inode and a file's modification time: the entry was not touched. A
    // folder's time changes with every name made in it, as downloads beside their places are.
    everything,
};
Tree entry_states(const std::string& root, Detail detail)
{
    Tree found;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        struct stat info {};
        EXPECT_EQ(::lstat(it->path().c_str(), &info), 0);
        std::string state = "mode " + std::to_string(info.st_mode);
        if (detail == Detail::everything)
            state += " owner " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " inode " +
                     std::to_string(info.st_ino);
        if (detail == Detail::everything && !S_ISDIR(info.st_mode))
            state += " time " + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
        if (S_ISREG(info.st_mode)) {
            std::ifstream file(it->path().string(), std::ios::binary);
            state += " bytes " + std::string(std::istreambuf_iterator<char>(file), {});
        }
        found[fs::relative(it->path(), root).generic_string()] = state;
    }
    return found;
}

// Gives the entry an owner and a time a rewrite would not keep (another owner only when the
// test may give one).
void age(const fs::path& path)
{
    if (::geteuid() == 0) {
        EXPECT_EQ(::lchown(path.c_str(), 1000, 1000), 0);
    }
    const timespec long_ago[2] = {{978307200, 123}, {978307200, 456}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, AT_SYMLINK_NOFOLLOW), 0);
}

class UpdateRun : public UpdaterFixture {
protected:
    UpdateRun() { outside.write_file("victim.txt", "precious"); }

    // Empties the installation folder for the next case of a table.
    void clear_installation() const
    {
        for (const auto& entry : fs::directory_iterator(install.path()))
            fs::remove_all(entry.path());
    }

    // The one name at the top of the installation that the test did not put there.
    std::string backup_folder_name(const std::set<std::string>& own) const
    {
        std::vector<std::string> others;
        for (const std::string& name : top_level())
            if (!own.count(name))
                others.push_back(name);
        return others.size() == 1 ? others.front() : std::string();
    }

    // Files of several modes and a private folder, each aged (see age).
    void write_aged(const std::vector<std::pair<std::string, int>>& files_and_modes) const
    {
        for (const auto& [name, mode] : files_and_modes) {
            if (name.back() == '/')
                fs::create_directories(at(name));
            else
                write(name, name + " of release 5");
            fs::permissions(at(name), fs::perms(mode));
        }
        for (fs::recursive_directory_iterator it(install.path()), end; it != end; ++it)
            age(it->path());
    }

    int count(int kind) const
    {
        const std::vector<int> kinds = milestones();
        return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
    }

    // Runs once; the exception text, or "" after success.
    std::string run(Updater& updater)
    {
        try {
            updater.update();
            return std::string();
        } catch (const UpdateException& error) {
            return error.what();
        }
    }

    UpdateServicePeer service;
    TempFolder outside;  // beside the installation: no run may change anything here
    const Tree outside_before{{"victim.txt", "precious"}};
};

TEST_F(UpdateRun, NoNewerListSendsStartOnlyAndChangesNothing)
{
    write("keep.bin", "old");
    service.serve({"5", {{"keep.bin", "old"}}}, {"7", {}});
    auto updater = make_updater(service.address());
    EXPECT_EQ(run(*updater), "There are no files for update!");
    EXPECT_EQ(milestones(), Kinds({UPDATER_EVENT_START}));
    EXPECT_EQ(top_level(), std::set<std::string>({"keep.bin"}));
}

TEST_F(UpdateRun, MatchingFilesAreLeftAloneAndTheRunSucceeds)
{
    write("a.bin", "alpha");
    write("lib/b.so", "beta");
    const ServedList release{"5", {{"a.bin", "alpha"}, {"lib/b.so", "beta"}}};
    service.serve(release, ServedList{"7", release.files});
    auto updater = make_updater(service.address());
    EXPECT_EQ(run(*updater), "");
    EXPECT_EQ(milestones(), Kinds({UPDATER_EVENT_START, UPDATER_EVENT_BACKUP, UPDATER_EVENT_DOWNLOAD,
                                   UPDATER_EVENT_SUCCESS}));
    EXPECT_EQ(events[2].value, 9);
    EXPECT_EQ(top_level(), std::set<std::string>({"a.bin", "lib"}));  // no backup folder left
}

TEST_F(UpdateRun, TheAnnouncedTotalDoesNotOverflow)
{
    // Two installed files that match, each announced near the 32-bit limit: nothing downloads.
    const auto entry = [](const char* name) {
        return std::string("<file><filename>") + name + "</filename><checksum>9dd4e461268c8034f5c8564e155c67a6"
               "</checksum><last-modified>01.01.2026 00:00:00</last-modified><filesize>2000000000</filesize></file>";
    };
    const std::string answer = "<update-config><software>linux-desktop</software><version>7</version><url>" +
                               service.address() + "</url><files>" + entry("a") + entry("b") + "</files></update-config>";
    write("a", "x");
    write("b", "x");
    service.serve(ServedList::raw_answer(answer), ServedList::raw_answer(answer));
    auto updater = make_updater(service.address());
    EXPECT_EQ(run(*updater), "");
    ASSERT_EQ(milestones(), Kinds({UPDATER_EVENT_START, UPDATER_EVENT_BACKUP, UPDATER_EVENT_DOWNLOAD,
                                   UPDATER_EVENT_SUCCESS}));
    EXPECT_EQ(events[2].value, 4000000000LL);
}

TEST_F(UpdateRun, ChangedFilesAreReplacedAndNewOnesAdded)
{
    write("a.bin", "old alpha");
    const std::string big(200000, 'z');
    write("korvane", "old program");
    fs::permissions(at("korvane"), fs::perms(0755));
    service.serve({"5", {{"a.bin", "old alpha"}, {"korvane", "old program"}}},
                  {"7", {{"a.bin", "new alpha"}, {"deep\\dir\\c.dat", big}, {"korvane", "new program"}}});
    auto updater = make_updater(service.address());
    EXPECT_EQ(run(*updater), "");
    EXPECT_EQ(read("a.bin"), "new alpha");
    EXPECT_EQ(read("deep/dir/c.dat"), big);
    EXPECT_EQ(read("korvane"), "new program");
    EXPECT_EQ(fs::status(at("korvane")).permissions(), fs::perms(0755)) << "a replaced program stays executable";
    EXPECT_EQ(milestones(), Kinds({UPDATER_EVENT_START, UPDATER_EVENT_BACKUP, UPDATER_EVENT_DOWNLOAD,
                                   UPDATER_EVENT_FILE_DONE, UPDATER_EVENT_FILE_DONE, UPDATER_EVENT_FILE_DONE,
                                   UPDATER_EVENT_SUCCESS}));
    // The file-done event names each file as the answer wrote it.
    std::vector<std::string> done;
    for (const event_update& event : events)
        if (event.kind == UPDATER_EVENT_FILE_DONE)
            done.push_back(event.text);
    EXPECT_EQ(done, std::vector<std::string>({"a.bin", "deep\\dir\\c.dat", "korvane"}));
    // Progress counts each file from its own start and never passes its size.
    int64_t previous = 0;
    for (const event_update& event : events) {
        if (event.kind == UPDATER_EVENT_FILE_DONE)
            previous = 0;
        if (event.kind != UPDATER_EVENT_PROGRESS)
            continue;
        EXPECT_GE(event.value, previous);
        EXPECT_LE(event.value, static_cast<int64_t>(big.size()));
        previous = event.value;
    }
    EXPECT_EQ(events.back().kind, UPDATER_EVENT_SUCCESS);
    EXPECT_EQ(top_level(), std::set<std::string>({"a.bin", "deep", "korvane"}));
}

TEST_F(UpdateRun, FailingThirdFileRestoresTheFirstTwoByteForByte)
{
    const std::string binary_one("\x00\x01\xff one", 7), binary_two("two\r\n\x00", 6);
    write("one.bin", binary_one);
    write("two.bin", binary_two);
    write("three.bin", "three");
    service.serve({"5", {{"one.bin", binary_one}, {"two.bin", binary_two}, {"three.bin", "three"}}},
                  {"7", {{"one.bin", "ONE"}, {"two.bin", "TWO"}, {"three.bin", "THREE", "404"}}});
    auto updater = make_updater(service.address());
    const std::string failure = run(*updater);
    EXPECT_NE(failure.find("Curl error: (22)"), std::string::npos) << failure;
    EXPECT_NE(failure.find(". Response code: 404"), std::string::npos) << failure;
    EXPECT_EQ(read("one.bin"), binary_one);
    EXPECT_EQ(read("two.bin"), binary_two);
    EXPECT_EQ(read("three.bin"), "three");
    EXPECT_EQ(milestones(), Kinds({UPDATER_EVENT_START, UPDATER_EVENT_BACKUP, UPDATER_EVENT_DOWNLOAD,
                                   UPDATER_EVENT_FILE_DONE, UPDATER_EVENT_FILE_DONE, UPDATER_EVENT_ROLLBACK}));
    EXPECT_EQ(top_level(), std::set<std::string>({"one.bin", "two.bin", "three.bin"}));

    // The same object runs again from a fresh start once the service is mended.
    service.serve({"5", {{"one.bin", binary_one}, {"two.bin", binary_two}, {"three.bin", "three"}}},
                  {"7", {{"one.bin", "ONE"}, {"two.bin", "TWO"}, {"three.bin", "THREE"}}});
    events.clear();
    EXPECT_EQ(run(*updater), "");
    EXPECT_EQ(read("three.bin"), "THREE");
    EXPECT_EQ(events.front().kind, UPDATER_EVENT_START);
}

TEST_F(UpdateRun, FailureAfterAFailedBackupSendsNoRollback)
{
    // The installed list names a file the disk lacks: the backup fails and the run goes on
    // without one, so nothing could undo a change to an installed file.
    const std::string installed_alpha = "installed alpha bytes";
    const struct {
        const char* how;
        std::vector<ServedFile> newest;
        const char* failure;
    } cases[] = {
        {"its download fails", {{"a.bin", "new alpha", "404"}}, "Curl error: (22)"},
        {"its checksum is wrong", {{"a.bin", "new alpha", "corrupt"}}, "Remote file is corrupted: a.bin"},
        {"a later file fails", {{"a.bin", "new alpha"}, {"gone.log", "log", "404"}}, "Curl error: (22)"},
        {"a later file is corrupt", {{"a.bin", "new alpha"}, {"b.bin", "beta", "corrupt"}},
         "Remote file is corrupted: b.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        events.clear();
        write("a.bin", installed_alpha);
        service.serve({"5", {{"a.bin", installed_alpha}, {"gone.log", "log"}}}, {"7", c.newest});
        auto updater = make_updater(service.address());
        const std::string failure = run(*updater);
        EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
        EXPECT_EQ(count(UPDATER_EVENT_ROLLBACK), 0);
        // The installed file keeps its bytes, and neither a part nor a backup folder is left.
        EXPECT_EQ(tree(install.path()), Tree({{"a.bin", installed_alpha}}));
        EXPECT_EQ(tree(outside.path()), outside_before);
    }
}

TEST_F(UpdateRun, ARestoreThatFailsKeepsTheBackupAndTheNextRunFinishesFromIt)
{
    const std::string one("\x00one", 4), two = "two";
    write("one.bin", one);
    write("two.bin", two);
    service.serve({"5", {{"one.bin", one}, {"two.bin", two}}}, {"7", {{"one.bin", "ONE"}, {"two.bin", "TWO"}}});
    auto updater = make_updater<FaultyUpdater>(service.address());
    updater->fail_restore_of = "one.bin";
    updater->fail_commit_of = "two.bin";
    LogCapture log;
    const std::string failure = run(*updater);
    EXPECT_EQ(count(UPDATER_EVENT_ROLLBACK), 1);
    const std::string backup = backup_folder_name({"one.bin", "two.bin"});
    ASSERT_FALSE(backup.empty()) << "the backup folder was removed";
    // The new one.bin is never lost half-way; the backup keeps the old one and the record of
    // what the run had begun to change.
    EXPECT_EQ(tree(install.path()), Tree({{"one.bin", "ONE"},
                                          {"two.bin", two},
                                          {backup + "/one.bin", one},
                                          {backup + "/two.bin", two},
                                          {backup + "/" + kCommitJournalName, std::string("one.bin\0two.bin\0", 16)}}));
    const std::string where = "the backup stays in " + install.path() + "/" + backup;
    EXPECT_NE(failure.find(where), std::string::npos) << failure;
    log.flush();
    EXPECT_EQ(log.matching("Not every file could be restored, " + where).size(), 1u);
    EXPECT_EQ(log.matching("Cannot rollback application data with error No space left on device").size(), 1u);
    EXPECT_EQ(tree(outside.path()), outside_before);

    // The next run restores from that backup before its own work, which here fails.
    service.serve({"5", {{"one.bin", one}, {"two.bin", two}}},
                  {"7", {{"one.bin", "ONE"}, {"two.bin", "TWO", "404"}}});
    auto next = make_updater(service.address());
    EXPECT_EQ(run(*next).rfind("Curl error: (22)", 0), 0u);
    EXPECT_EQ(tree(install.path()), Tree({{"one.bin", one}, {"two.bin", two}}));
}

TEST_F(UpdateRun, AFailureBeforeAnyRenameLeavesEveryInstalledEntryAsItWas)
{
    // Downloads are staged: a failure among them has not touched the installation, so nothing
    // is rewritten, not even where a rewrite would fail (the disk full here).
    write_aged({{"a.bin", 0600}, {"korvane", 0755}, {"private/", 0700}, {"private/key", 0600}, {"lib/", 0755},
                {"lib/c.so", 0644}});
    const ServedList installed{"5", {{"a.bin", "a.bin of release 5"}, {"korvane", "korvane of release 5"},
                                     {"private", ""}, {"lib/c.so", "lib/c.so of release 5"}}};
    const Tree before = entry_states(install.path(), Detail::everything);
    const struct {
        const char* how;
        std::vector<ServedFile> newest;
        const char* failure;
    } cases[] = {
        {"a download fails", {{"a.bin", "A"}, {"private/key", "K"}, {"korvane", "K", "404"}}, "Curl error: (22)"},
        {"a checksum is wrong", {{"private/key", "K"}, {"lib/c.so", "C", "corrupt"}}, "Remote file is corrupted: lib/c.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        events.clear();
        service.serve(installed, {"7", c.newest});
        auto updater = make_updater<FaultyUpdater>(service.address());
        updater->fail_restore_of = "a.bin";
        const std::string failure = run(*updater);
        EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
        EXPECT_EQ(failure.find("Not every file"), std::string::npos) << failure;
        EXPECT_EQ(entry_states(install.path(), Detail::everything), before);  // no backup folder either
    }
}

TEST_F(UpdateRun, AFailureAfterTwoRenamesRestoresExactlyThoseTwo)
{
    write_aged({{"a.bin", 0600}, {"b.bin", 0644}, {"c.bin", 0644}, {"d.bin", 0755}, {"private/", 0700},
                {"private/x", 0640}});
    const Tree content_before = entry_states(install.path(), Detail::content_and_mode);
    const Tree untouched_before = entry_states(install.path(), Detail::everything);
    service.serve({"5", {{"a.bin", "a.bin of release 5"}, {"b.bin", "b.bin of release 5"},
                         {"c.bin", "c.bin of release 5"}, {"d.bin", "d.bin of release 5"}, {"private", ""}}},
                  {"7", {{"a.bin", "A"}, {"private/x", "X"}, {"c.bin", "C"}, {"d.bin", "D"}}});
    auto updater = make_updater<FaultyUpdater>(service.address());
    updater->fail_commit_of = "c.bin";  // after a.bin and private/x were put in place
    EXPECT_EQ(run(*updater), "Cannot put the new c.bin in place");
    EXPECT_EQ(count(UPDATER_EVENT_ROLLBACK), 1);

    // The two are restored, the private folder with its mode; the rest was never touched.
    EXPECT_EQ(entry_states(install.path(), Detail::content_and_mode), content_before);
    const Tree after = entry_states(install.path(), Detail::everything);
    for (const char* name : {"b.bin", "c.bin", "d.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(after.at(name), untouched_before.at(name));
    }
    EXPECT_NE(after.at("a.bin"), untouched_before.at("a.bin")) << "a.bin was put in place and restored";
}

TEST_F(UpdateRun, AFailedRenameWithoutABackupSaysWhichFilesAreNew)
{
    // The installed list names a file the disk lacks: no backup, so nothing can be undone.
    write("a.bin", "a5");
    write("b.bin", "b5");
    service.serve({"5", {{"a.bin", "a5"}, {"b.bin", "b5"}, {"gone.log", "log"}}},
                  {"7", {{"a.bin", "a7"}, {"new/n.bin", "n7"}, {"b.bin", "b7"}, {"c.bin", "c7"}}});
    auto updater = make_updater<FaultyUpdater>(service.address());
    updater->fail_commit_of = "b.bin";
    LogCapture log;
    EXPECT_EQ(run(*updater), "Cannot put the new b.bin in place\n"
                             "The installation is partly updated; the next update puts every file right.\n"
                             "New: a.bin, new/n.bin\nStill old: b.bin\nNot added yet: c.bin");
    EXPECT_EQ(tree(install.path()), Tree({{"a.bin", "a7"}, {"new/n.bin", "n7"}, {"b.bin", "b5"}}));
    log.flush();
    EXPECT_EQ(log.matching("Updater::update: The installation is partly updated").size(), 1u);
}

TEST_F(UpdateRun, EntriesThatAreNoFileFolderOrLinkAreRefusedBeforeAnythingChanges)
{
    // Reading a named pipe waits until someone writes to it: a run that still waits after the
    // bound is freed by a writer (and has failed).
    const auto run_bounded = [this](Updater& updater, const fs::path& pipe) {
        std::atomic<bool> done{false};
        std::string result;
        std::thread runner([&] {
            result = run(updater);
            done = true;
        });
        if (!kr_test::poll_until([&] { return done.load(); }, {}, std::chrono::seconds(10),
                                 std::chrono::milliseconds(5))) {
            ADD_FAILURE() << "the run waits on " << pipe;
            while (!done) {
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        runner.join();
        return result;
    };
    const auto make_socket = [](const fs::path& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    };
    const struct {
        const char* how;
        const char* special;  // made as a named pipe, or a socket for a name ending in ".sock"
        ServedList installed;
        ServedList newest;
    } cases[] = {
        {"an installed entry the release replaces", "pipe", {"5", {{"a.bin", "a"}, {"pipe", "p"}}},
         {"7", {{"a.bin", "A"}, {"pipe", "P"}}}},
        {"an installed entry the release leaves", "pipe", {"5", {{"pipe", "p"}, {"a.bin", "a"}}}, {"7", {{"a.bin", "A"}}}},
        {"the place of a new file", "pipe", {"5", {{"a.bin", "a"}}}, {"7", {{"a.bin", "A"}, {"pipe", "P"}}}},
        {"a folder a new file goes into", "pipe", {"5"}, {"7", {{"a.bin", "A"}, {"pipe/x", "X"}}}},
        {"a socket", "s.sock", {"5", {{"s.sock", "s"}, {"a.bin", "a"}}}, {"7", {{"a.bin", "A"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        clear_installation();
        events.clear();
        write("a.bin", "a");
        const fs::path special = at(c.special);
        if (special.extension() == ".sock")
            make_socket(special);
        else
            ASSERT_EQ(::mkfifo(special.c_str(), 0644), 0);
        const Tree before = entry_states(install.path(), Detail::everything);
        service.serve(c.installed, c.newest);
        auto updater = make_updater(service.address());
        EXPECT_EQ(run_bounded(*updater, special),
                  "The installation holds something that is no file or folder where the update names a file or "
                  "folder: " + special.string());
        EXPECT_EQ(milestones(), Kinds({UPDATER_EVENT_START}));
        EXPECT_EQ(entry_states(install.path(), Detail::everything), before);
    }

    // Inside a listed folder: the backup cannot copy it and the run goes on without one.
    clear_installation();
    write("a.bin", "a");
    write("data/d.pak", "d");
    ASSERT_EQ(::mkfifo(at("data/pipe").c_str(), 0644), 0);
    service.serve({"5", {{"a.bin", "a"}, {"data", ""}}}, {"7", {{"a.bin", "A"}}});
    auto updater = make_updater(service.address());
    EXPECT_EQ(run_bounded(*updater, at("data/pipe")), "");
    EXPECT_EQ(read("a.bin"), "A");
    EXPECT_EQ(top_level(), std::set<std::string>({"a.bin", "data"}));
}

TEST_F(UpdateRun, NewProgramsAndScriptsMayRunWhereTheyMayBeRead)
{
    const mode_t saved_mask = ::umask(027);
    const struct {
        const char* name;
        std::string content;
        int mode;
    } cases[] = {
        {"bin/tool", std::string("\x7f" "ELF\x02\x01\x01\x00", 8), 0750},
        {"run.sh", "#!/bin/sh\necho 7\n", 0750},
        {"readme.txt", "#! is how a script starts", 0750},
        {"data.pak", std::string("\x7f" "EL", 3), 0640},
        {"notes.txt", "text", 0640},
    };
    std::vector<ServedFile> newest;
    for (const auto& c : cases)
        newest.emplace_back(c.name, c.content);
    service.serve({"5"}, {"7", newest});
    auto updater = make_updater(service.address());
    EXPECT_EQ(run(*updater), "");
    ::umask(saved_mask);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.name), c.content);
        EXPECT_EQ(fs::status(at(c.name)).permissions(), fs::perms(c.mode));
    }
}

TEST_F(UpdateRun, AFolderOfTheInstalledListIsRestoredAsItWasBackedUp)
{
    write("data/a.pak", "old a");
    write("data/sub/b.pak", "b");
    fs::create_symlink(outside.path() + "/victim.txt", at("data/outside.txt"));
    const Tree before = tree(install.path());
    service.serve({"5", {{"data", ""}}}, {"7", {{"data/a.pak", "new a"}, {"data/c.pak", "new c"}, {"z.bin", "z"}}});
    auto updater = make_updater<FaultyUpdater>(service.address());
    updater->fail_commit_of = "z.bin";  // after the folder's files were put in place
    EXPECT_EQ(run(*updater), "Cannot put the new z.bin in place");
    EXPECT_EQ(count(UPDATER_EVENT_ROLLBACK), 1);
    EXPECT_EQ(tree(install.path()), before);  // the link is restored as a link
    EXPECT_EQ(tree(outside.path()), outside_before);
}

TEST_F(UpdateRun, AFileSystemErrorDuringTheBackupLeavesNoBackupFolder)
{
    write("a.bin", "old");
    write("locked/x", "x");
    const struct {
        std::vector<ServedFile> newest;
        const char* failure;
        Tree after;
    } cases[] = {
        {{{"a.bin", "new"}, {"b.bin", "b", "404"}}, "Curl error: (22)", {{"a.bin", "old"}, {"locked/x", "x"}}},
        {{{"a.bin", "new"}}, "", {{"a.bin", "new"}, {"locked/x", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        events.clear();
        service.serve({"5", {{"a.bin", "old"}, {"locked", ""}}}, {"7", c.newest});
        auto updater = make_updater<FaultyUpdater>(service.address());
        updater->unreadable = "locked";
        EXPECT_EQ(run(*updater).rfind(c.failure, 0), 0u);
        EXPECT_EQ(count(UPDATER_EVENT_ROLLBACK), 0);
        EXPECT_EQ(tree(install.path()), c.after);
    }
}

TEST_F(UpdateRun, LinksInTheInstallationAreNeverFollowed)
{
    fs::create_directory(outside.path() + "/dir");
    const Tree outside_with_folder{{"victim.txt", "precious"}, {"dir", "/"}};
    const std::string victim = outside.path() + "/victim.txt";
    const struct {
        const char* how;
        const char* link;
        std::string points_to;
        ServedList installed;
        ServedList newest;
    } cases[] = {
        {"a file the release replaces", "config.bin", victim, {"5", {{"config.bin", "old"}}},
         {"7", {{"config.bin", "evil"}}}},
        {"a file the release adds", "config.bin", victim, {"5"}, {"7", {{"config.bin", "evil"}}}},
        {"a folder a new file goes into", "data", outside.path() + "/dir", {"5"}, {"7", {{"data/x.pak", "evil"}}}},
        {"a file only the installed list names", "config.bin", victim, {"5", {{"config.bin", "old"}}},
         {"7", {{"a.bin", "new"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        clear_installation();
        events.clear();
        write("a.bin", "old");
        fs::create_symlink(c.points_to, at(c.link));
        const Tree before = tree(install.path());
        service.serve(c.installed, c.newest);
        auto updater = make_updater(service.address());
        EXPECT_EQ(run(*updater), "The installation holds a link where the update names a file or folder: " +
                                     install.path() + "/" + c.link);
        EXPECT_EQ(milestones(), Kinds({UPDATER_EVENT_START}));
        EXPECT_EQ(tree(install.path()), before);
        EXPECT_EQ(tree(outside.path()), outside_with_folder);
    }
}

TEST_F(UpdateRun, TheRunLogsUnderItsOwnName)
{
    write("a.bin", "old");
    service.serve({"5", {{"a.bin", "old"}}}, {"7", {{"a.bin", "new"}, {"b.bin", "b", "corrupt"}}});
    auto updater = make_updater(service.address());
    LogCapture log;
    run(*updater);
    log.flush();
    // The lines of the steps of a run carry the name of the operation they belong to.
    std::set<std::string> names;
    for (const std::string& entry : log.entries()) {
        const size_t colon = entry.find(": ");
        if (entry.size() > 3 && colon != std::string::npos && entry.compare(3, 9, "Updater::") == 0)
            names.insert(entry.substr(3, colon - 3));
    }
    const std::set<std::string> operations = {"Updater::update", "Updater::parse_xml", "Updater::backup",
                                              "Updater::rollback", "Updater::download_file"};
    EXPECT_TRUE(std::includes(operations.begin(), operations.end(), names.begin(), names.end()))
        << ::testing::PrintToString(names);
    for (const char* line : {"Updater::update: a.bin is need to update!",
                             "Updater::update: Downloaded file [b.bin] is corrupted!"}) {
        EXPECT_EQ(log.matching(line).size(), 1u) << line;
    }
    const std::vector<std::string> removal = log.matching("has been removed");
    ASSERT_EQ(removal.size(), 1u);
    EXPECT_NE(removal[0].find("Updater::update: Temporary directory"), std::string::npos);
}

TEST_F(UpdateRun, DownloadsThatCannotBeTrustedFail)
{
    struct Case {
        const char* mode;
        std::optional<long long> announced_size;
        const char* expected;
    } cases[] = {
        {"upper", std::nullopt, "Remote file is corrupted: f.bin"},   // checksums compare exactly
        {"corrupt", std::nullopt, "Remote file is corrupted: f.bin"},
        {"oversized", std::nullopt, "The download of "},                // more than announced: aborted
        {"ok", 3, "The download of "},                                  // announced less than the server sends
        {"stall", std::nullopt, "Curl error: (28)"},                    // below 1 byte/s for the low-speed time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        write("f.bin", "installed");
        ServedFile file{"f.bin", "release bytes", c.mode};
        file.announced_size = c.announced_size;
        service.serve({"5", {{"f.bin", "installed"}}}, {"7", {file}});
        auto updater = make_updater(service.address());
        const std::string failure = run(*updater);
        EXPECT_EQ(failure.rfind(c.expected, 0), 0u) << failure;
        EXPECT_EQ(read("f.bin"), "installed");
        EXPECT_EQ(top_level(), std::set<std::string>({"f.bin"}));
    }
}

TEST_F(UpdateRun, AnyFileNameIsFetchedByItsOwnAddressAndWrittenAsGiven)
{
    const std::vector<std::string> names = {
        "with blank.bin", "tab\there.bin", "line\nbreak.bin", "carriage\rreturn.bin", "hash#1.bin", "what?.bin",
        "100%.bin", "%41.bin", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xE2\x82\xAC.bin", "folder with blank/a#b?.bin"};
    std::vector<ServedFile> release;
    for (const std::string& name : names)
        release.push_back({name, "bytes of " + name});
    service.serve({"5"}, {"7", release});
    auto updater = make_updater(service.address());
    EXPECT_EQ(run(*updater), "");
    Tree expected;
    for (const std::string& name : names)
        expected[name] = "bytes of " + name;
    EXPECT_EQ(tree(install.path()), expected);
}

TEST_F(UpdateRun, RefusedAddressesSayWhy)
{
    const struct {
        std::string address;
        const char* why;
    } cases[] = {
        {"https://update.korvane.example/up date", "it is no valid address"},
        {"https://update.korvane.example/up\ndate", "it is no valid address"},
        {"http://update.korvane.example/update", "only https is allowed"},
        {"ftp://127.0.0.1/update", "only https is allowed"},
        {"file:///etc/passwd", "only https is allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto updater = make_updater(c.address);
        EXPECT_EQ(run(*updater), "Address refused, " + std::string(c.why) + ": " + c.address);
    }
}

TEST_F(UpdateRun, FailuresSayWhatHappened)
{
    std::string long_name;
    for (int i = 0; i < 20; ++i)
        long_name += std::string(240, 'd') + "/";
    long_name += "x.bin";  // 4,825 bytes, and the installation's folder before it
    ServedFile empty_announced{"f.bin", "release bytes"};
    empty_announced.announced_size = 0;
    const struct {
        const char* what;
        std::function<void()> prepare;
        ServedList installed, newest;
        std::string failure;
    } cases[] = {
        {"an answer over the size limit", [] {}, ServedList::raw_answer(std::string(1024 * 1024 + 1, 'x')), {"7"},
         "The update service's answer is larger than 1048576 bytes, it is refused"},
        {"an announced size of 0", [] {}, {"5"}, {"7", {empty_announced}},
         "The download of " + service.address().substr(0, service.address().size() - 7) +
             "/files/linux-desktop/7/f.bin is larger than its announced size of 0 bytes"},
        {"a file where a folder is needed", [this] { write("data", "a file"); }, {"5"},
         {"7", {{"data/sub/a.pak", "a"}}}, "Cannot add data/sub/a.pak: data is a file where a folder is needed"},
        {"a path too long for the file system", [] {}, {"5"}, {"7", {{long_name, "x"}}},
         "Update information names a file whose path is longer than the file system allows: " + long_name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_installation();
        write("keep.bin", "kept");
        c.prepare();
        const Tree before = tree(install.path());
        service.serve(c.installed, c.newest);
        auto updater = make_updater(service.address());
        EXPECT_EQ(run(*updater), c.failure);
        EXPECT_EQ(tree(install.path()), before);
    }
}

TEST_F(UpdateRun, FileNamesOutsideTheInstallationAreRefusedBeforeAnythingChanges)
{
    TempFolder outside;
    const std::string victim = outside.write_file("victim.txt", "precious");
    write("a.bin", "a");
    for (const std::string& name : {std::string("../escape.bin"), victim, std::string("sub/../../x")}) {
        SCOPED_TRACE(name);
        events.clear();
        service.serve({"5", {{"a.bin", "a"}}}, {"7", {{"a.bin", "A"}, {name, "evil"}}});
        auto updater = make_updater(service.address());
        EXPECT_EQ(run(*updater).rfind("Update information names a file outside the installation", 0), 0u);
        EXPECT_EQ(milestones(), Kinds({UPDATER_EVENT_START}));
        EXPECT_EQ(read("a.bin"), "a");
    }
    EXPECT_EQ(top_level(), std::set<std::string>({"a.bin"}));
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
}

TEST_F(UpdateRun, RefusesAnEmptyInstallationFolderAndPlainRemoteHttp)
{
    const Updater::server_info_s server{service.address(), UpdateServicePeer::kSoftware, "5"};
    Updater no_folder(server, boost::filesystem::path(), [](const event_update&) {});
    EXPECT_EQ(run(no_folder), "The installation folder is not given");

    auto remote = make_updater("http://update.korvane.example/update");
    EXPECT_EQ(run(*remote).rfind("Address refused, only https is allowed", 0), 0u);

    // Files too: an answer that sends the downloads over plain http elsewhere is not followed.
    service.serve(ServedList("5"),
                  ServedList::raw_answer("<update-config><software>linux-desktop</software><version>7</version>"
                                         "<url>http://cdn.korvane.example/r</url><files><file><filename>a.bin"
                                         "</filename><checksum>0</checksum><last-modified>01.01.2026 00:00:00"
                                         "</last-modified><filesize>3</filesize></file></files></update-config>"));
    auto answered = make_updater(service.address());
    EXPECT_EQ(run(*answered), "Address refused, only https is allowed: http://cdn.korvane.example/r/linux-desktop/7/a.bin");
    EXPECT_TRUE(top_level().empty());
}

}  // namespace
