#include <gtest/gtest.h>

#include <random>

#include "Updater/update_exception.h"
#include "child_process.h"
#include "log_capture.h"
#include "updater_fixture.h"

namespace {

namespace fs = boost::filesystem;

class FileOperations : public UpdaterFixture {
protected:
    static Updater::file_list_ptr list_of(const std::vector<std::string>& names)
    {
        auto list = std::make_shared<Updater::file_list>();
        for (const std::string& name : names) {
            Updater::file_info_s entry;
            entry.filename = name;
            list->push_back(entry);
        }
        return list;
    }
};

TEST_F(FileOperations, DigestOfALargeFileMatchesOpenssl)
{
    std::string content(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(7);
    for (char& c : content)
        c = static_cast<char>(random());
    write("large.bin", content);
    const CommandResult reference = run_command({"/usr/bin/openssl", "md5", "-r", at("large.bin").string()});
    ASSERT_EQ(reference.exit_status, 0);
    auto updater = make_updater("https://update.example/");
    EXPECT_EQ(updater->calculate_md5(at("large.bin")), reference.output.substr(0, 32));
    // Unreadable things give the empty text, which equals no checksum.
    EXPECT_EQ(updater->calculate_md5(at("missing.bin")), "");
    fs::create_directory(at("folder"));
    EXPECT_EQ(updater->calculate_md5(at("folder")), "");
}

TEST_F(FileOperations, BackupCopiesFoldersAndRollbackGoesOnPastMissingCopies)
{
    write("tree/a.txt", "a");
    write("tree/sub/b.txt", "b");
    write("one.txt", "one");
    write("two.txt", "two");
    auto updater = make_updater("https://update.example/");
    updater->create_directory(at("backup"));
    updater->backup(list_of({"tree", "one.txt", "two.txt"}), "backup");
    EXPECT_EQ(read("backup/tree/sub/b.txt"), "b");
    EXPECT_EQ(read("backup/two.txt"), "two");

    write("one.txt", "changed");
    write("two.txt", "changed");
    fs::remove(at("backup/one.txt"));
    LogCapture log;
    EXPECT_FALSE(updater->rollback(list_of({"one.txt", "two.txt"}), "backup"));
    log.flush();
    EXPECT_EQ(log.matching("Cannot rollback application data with error").size(), 1u);
    EXPECT_EQ(read("one.txt"), "changed") << "an entry without a saved copy keeps what it has";
    EXPECT_EQ(read("two.txt"), "two");
    EXPECT_TRUE(updater->rollback(list_of({"two.txt", "tree"}), "backup"));

    // A rollback never deletes outside the installation, whatever list it is handed.
    TempFolder outside;
    const std::string victim = outside.write_file("victim.txt", "precious");
    EXPECT_FALSE(updater->rollback(
        list_of({"../" + fs::path(outside.path()).filename().string() + "/victim.txt", victim}), "backup"));
    EXPECT_TRUE(fs::exists(victim));

    boost::system::error_code error;
    EXPECT_FALSE(updater->copy_file(at("tree/a.txt"), at("two.txt"), error));  // the target exists
}

TEST_F(FileOperations, DownloadIntoAFileThatCannotBeOpenedFails)
{
    UpdateServicePeer service;
    service.serve({"5", {}}, {"7", {{"a.bin", "content"}}});
    auto updater = make_updater(service.address());
    const std::string url = service.address().substr(0, service.address().size() - 7) +
                            "/files/linux-desktop/7/a.bin";
    try {
        updater->download_file(url, at("no-such-folder/a.bin"), 100);
        ADD_FAILURE() << "the download reported success";
    } catch (const UpdateException& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create the file for " + url + ": No such file or directory");
    }
    updater->download_file(url, at("a.bin"), 100);
    EXPECT_EQ(read("a.bin"), "content");

    // A download makes a new file: neither an existing file nor a link standing at its name
    // is written through.
    TempFolder outside;
    const std::string victim = outside.write_file("victim.txt", "precious");
    fs::create_symlink(victim, at("planted"));
    fs::create_symlink(outside.path() + "/made-outside", at("dangling"));
    for (const char* name : {"a.bin", "planted", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(updater->download_file(url, at(name), 100), UpdateException);
    }
    EXPECT_EQ(read("a.bin"), "content");
    EXPECT_EQ(tree(outside.path()), (std::map<std::string, std::string>{{"victim.txt", "precious"}}));
}

}  // namespace
