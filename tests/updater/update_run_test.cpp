#include <gtest/gtest.h>

#include "Updater/update_exception.h"
#include "updater_fixture.h"

namespace {

using Kinds = std::vector<int>;

class UpdateRun : public UpdaterFixture {
protected:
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
    service.serve({"5", {{"a.bin", "old alpha"}}}, {"7", {{"a.bin", "new alpha"}, {"deep/dir/c.dat", big}}});
    auto updater = make_updater(service.address());
    EXPECT_EQ(run(*updater), "");
    EXPECT_EQ(read("a.bin"), "new alpha");
    EXPECT_EQ(read("deep/dir/c.dat"), big);
    EXPECT_EQ(milestones(), Kinds({UPDATER_EVENT_START, UPDATER_EVENT_BACKUP, UPDATER_EVENT_DOWNLOAD,
                                   UPDATER_EVENT_FILE_DONE, UPDATER_EVENT_FILE_DONE, UPDATER_EVENT_SUCCESS}));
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
    EXPECT_EQ(top_level(), std::set<std::string>({"a.bin", "deep"}));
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
    // The installed list names a file the disk lacks: the backup fails, the run goes on.
    service.serve({"5", {{"missing.bin", "gone"}}}, {"7", {{"missing.bin", "new", "404"}}});
    auto updater = make_updater(service.address());
    EXPECT_NE(run(*updater).find("Curl error: (22)"), std::string::npos);
    EXPECT_EQ(milestones(), Kinds({UPDATER_EVENT_START, UPDATER_EVENT_BACKUP, UPDATER_EVENT_DOWNLOAD}));
    EXPECT_EQ(top_level(), std::set<std::string>({"missing.bin"}));  // the failed download's file, no backup folder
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
        {"oversized", std::nullopt, "Curl error: (23)"},                // more than announced: aborted
        {"ok", 3, "Curl error: (23)"},                                  // announced less than the server sends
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
