/*
 * Checks registry keys, the sub-key iterator and the search for conflicting programs on a registry
 * kept in a file. install() writes uninstall entries to the machine section, and DenyingRegistry
 * makes chosen keys impossible to open. ConflictingSoftware reads those entries and a module list
 * that the test supplies, and keeps its "already shown" marks in the same store. A new object on
 * that store therefore sees what an earlier one marked.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "conflicting_software.h"
#include "os/registry_store.h"
#include "registry.h"
#include "registry_key.h"
#include "temp_folder.h"

namespace {

using namespace desktop;

const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The user's store in a temporary folder, with keys that exist but cannot be opened.
class DenyingRegistry : public FileRegistry {
public:
    explicit DenyingRegistry(const std::string& folder) : FileRegistry(folder) {}
    // Only this check is overridden. A denied key can still be listed under its parent, and that
    // gap between listing and opening is what the iterator tests need.
    bool key_exists(const std::string& path) const override
    {
        return denied.count(path) == 0 && FileRegistry::key_exists(path);
    }
    // Full paths, root name included, matched exactly, so denying a key does not deny the keys
    // below it.
    std::set<std::string> denied;
};

class RegistryTest : public ::testing::Test {
protected:
    RegistryKey machine(uint32_t access = KEY_READ) { return RegistryKey::root(registry_, HKEY_LOCAL_MACHINE, access); }

    // The key is created through RegistryKey, but the value goes straight into the store. A failed
    // ASSERT leaves this helper only, and the calling test runs on.
    void install(const std::string& subkey, const std::string& display_name)
    {
        RegistryKey key = machine().create(kUninstall + "\\" + subkey, KEY_SET_VALUE);
        ASSERT_TRUE(key.is_open());
        ASSERT_TRUE(registry_.set_value(key.path(), "DisplayName", kr_os::RegistryValue::of_text(display_name)));
    }

    TempFolder folder_;
    DenyingRegistry registry_{folder_.path()};
    std::vector<std::string> modules_;
    // The lambda reads modules_ when it is called, so a test can fill the list after construction.
    ConflictingSoftware software_{registry_, [this] { return modules_; }};
};

TEST_F(RegistryTest, ValuesWrittenThroughAKeyAreInTheUserSectionOfTheStore)
{
    RegistryKey user = RegistryKey::root(registry_, HKEY_CURRENT_USER, KEY_SET_VALUE | KEY_QUERY_VALUE);
    RegistryKey program = user.create("Software\\Korvane", KEY_SET_VALUE | KEY_QUERY_VALUE);
    ASSERT_TRUE(program.write_empty_value("FirewallExceptionRejectedByUser"));

    // Another reader of the file (the plug-in's registration) sees it.
    const std::optional<kr_os::RegistryStore> store = kr_os::RegistryStore::open(folder_.path());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->value("HKEY_CURRENT_USER\\Software\\Korvane", "FirewallExceptionRejectedByUser"),
              kr_os::RegistryValue::empty());

    FileRegistry again(folder_.path());
    // Starts with other text, so that reading an empty value differs from a read that left the
    // string alone.
    std::string text = "not read";
    EXPECT_TRUE(RegistryKey::root(again, HKEY_CURRENT_USER, KEY_QUERY_VALUE)
                    .open("Software\\Korvane")
                    .read_string("FirewallExceptionRejectedByUser", text));
    EXPECT_EQ(text, "");
}

TEST_F(RegistryTest, KeysRefuseWhatTheirAccessOrStateDoesNotAllow)
{
    install("A", "Alpha");
    const RegistryKey query_only = machine(KEY_QUERY_VALUE).open(kUninstall + "\\A");
    std::string text;
    EXPECT_TRUE(query_only.read_string("DisplayName", text));
    EXPECT_EQ(text, "Alpha");
    // query_only is const, so the write is tried on a copy, which must keep the narrow access.
    EXPECT_FALSE(RegistryKey(query_only).write_empty_value("Marker"));
    EXPECT_TRUE(query_only.subkey_names().empty());

    const RegistryKey missing = machine().open("Software\\Nothing");
    EXPECT_FALSE(missing.is_open());
    EXPECT_EQ(missing.error(), ERROR_FILE_NOT_FOUND);
    // Two different errors: a key that is not there, and an open below a key that was never
    // opened.
    EXPECT_EQ(missing.open("Deeper").error(), ERROR_EMPTY_KEY);
    EXPECT_FALSE(missing.read_string("DisplayName", text));

    RegistryKey closed = machine();
    closed.close();
    EXPECT_EQ(closed.error(), ERROR_EMPTY_KEY);
    EXPECT_FALSE(closed.create("X", KEY_SET_VALUE).is_open());
}

TEST_F(RegistryTest, TheIteratorSkipsASubKeyItCannotOpen)
{
    install("A", "Alpha");
    install("B", "Beta");
    install("C", "Gamma");
    registry_.denied.insert("HKEY_LOCAL_MACHINE\\" + kUninstall + "\\B");

    const RegistryKey uninstall = machine().open(kUninstall);
    RegistrySubkeyIterator programs(uninstall);
    std::vector<std::string> opened;
    // The loop stops at the first closed key, so the skipping must happen inside next(). If it
    // returned a closed key for B, the list would hold just A.
    for (RegistryKey key = programs.next(); key.is_open(); key = programs.next())
        opened.push_back(key.path().substr(key.path().rfind('\\') + 1));
    EXPECT_EQ(opened, (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(programs.next().is_open());
}

TEST_F(RegistryTest, ProgramSearchGoesOnPastKeysThatCannotBeOpened)
{
    install("{0001}", "Acme Tools");
    install("{0002}", "Dr.Web Security Space");
    // The denied entry is listed before the one searched for, so a search that gave up at the
    // first failure would find nothing.
    registry_.denied.insert("HKEY_LOCAL_MACHINE\\" + kUninstall + "\\{0001}");
    EXPECT_TRUE(software_.IsDrWebInstalled());
    // Part of the name is enough: "Security" is found inside the full display name.
    EXPECT_TRUE(software_.IsProgramInstalled("Security"));
    EXPECT_FALSE(software_.IsProgramInstalled("dr.web"));  // case-sensitive
    EXPECT_FALSE(software_.IsProgramInstalled("Acme"));    // behind the key that cannot be opened
}

TEST_F(RegistryTest, EachWarningIsNeededOnceForTheUser)
{
    // With nothing to warn about, the question must leave no mark, or the first real warnings
    // below would be suppressed.
    EXPECT_FALSE(software_.NeedDrWebWarning());
    EXPECT_FALSE(software_.NeedRaptrWarning());

    install("{0002}", "Dr.Web Security Space");
    modules_ = {"korvane", "libc.so.6", "ltc_help32.so"};
    EXPECT_EQ(software_.FindRaptrModule(), "ltc_help32.so");
    EXPECT_TRUE(software_.NeedDrWebWarning());
    EXPECT_TRUE(software_.NeedRaptrWarning());
    // Asking is what marks a warning as shown: the first call gave true, and the second gives
    // false with the same program and modules still there.
    EXPECT_FALSE(software_.NeedDrWebWarning());
    EXPECT_FALSE(software_.NeedRaptrWarning());

    ConflictingSoftware next_start(registry_, [this] { return modules_; });
    EXPECT_FALSE(next_start.NeedDrWebWarning());
    EXPECT_TRUE(next_start.WarningWasShown(kRaptrWarningShown));
}

TEST_F(RegistryTest, AnUnreadableStoreFindsNothingAndKeepsNoMark)
{
    install("{0002}", "Dr.Web Security Space");
    // Replaces the whole file after the entry was stored, so the entry is lost and the store can
    // no longer be parsed.
    std::ofstream(kr_os::RegistryStore::file_in(folder_.path())) << "not a store\n";
    EXPECT_FALSE(software_.IsDrWebInstalled());
    // The mark cannot be saved and the call returns no result, so the test asks for the mark
    // afterwards.
    software_.MarkWarningShown(kDrWebWarningShown);
    EXPECT_FALSE(software_.WarningWasShown(kDrWebWarningShown));
}

}  // namespace
