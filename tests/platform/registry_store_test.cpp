/*
 * Drives the registry store through its public calls and through the file it keeps in a folder.
 * Changes live in the opened store until save writes them, so the persistence test saves, drops
 * the store and opens a second one on the same folder. Other tests cover names without regard to
 * case, subtree deletion and refused paths. The damaged files are written by hand to reach the
 * parser directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/registry_store.h"
#include "temp_folder.h"

namespace {

using kr_os::RegistryStore;
using kr_os::RegistryValue;

// Turns a failed open into an exception, which ends the test at once, so callers can use the store
// without checking it.
RegistryStore open_store(const TempFolder& folder)
{
    std::optional<RegistryStore> store = RegistryStore::open(folder.path());
    if (!store)
        throw std::runtime_error("the store cannot be opened");
    // The optional is a local about to go away, so the store is moved out of it and not copied.
    return std::move(*store);
}

TEST(RegistryStore, KeysAndValuesSurviveASaveWithAwkwardNamesAndTexts)
{
    TempFolder folder;
    const std::string clsid = "HKEY_CLASSES_ROOT\\CLSID\\{8be8aa63-d7ea-54df-9e39-ff673a43b3a8}";
    const std::string odd_key = "HKEY_CURRENT_USER\\Software\\a ]\"[ key";
    // The nul is added as a single character because a string built from a literal ends at its
    // first nul. The text covers what a line-based, quoted file format has to escape.
    const std::string awkward_text = std::string("quote \" backslash \\ line\nbreak tab\t nul ") + '\0' + " end";
    {
        RegistryStore store = open_store(folder);
        ASSERT_TRUE(store.create_key(clsid + "\\InprocServer32"));
        ASSERT_TRUE(store.create_key(odd_key));
        ASSERT_TRUE(store.set_value(clsid, "", RegistryValue::of_text("Korvane 1.0.5")));
        ASSERT_TRUE(store.set_value(clsid + "\\InprocServer32", "ThreadingModel", RegistryValue::of_text("Apartment")));
        // The number has its top bit set, so reading it back through a signed 32-bit type would
        // show.
        ASSERT_TRUE(store.set_value(odd_key, "Count", RegistryValue::of_number(0xfedcba98)));
        // A value without data still exists: it must come back as empty and not as absent.
        ASSERT_TRUE(store.set_value(odd_key, "Marker", RegistryValue::empty()));
        ASSERT_TRUE(store.set_value(odd_key, awkward_text, RegistryValue::of_text(awkward_text)));
        ASSERT_TRUE(store.save());
    }
    // The first store is gone by now, so everything read below can only come from the file.
    RegistryStore again = open_store(folder);
    EXPECT_EQ(again.value(clsid, ""), RegistryValue::of_text("Korvane 1.0.5"));
    EXPECT_EQ(again.value(clsid + "\\InprocServer32", "ThreadingModel"), RegistryValue::of_text("Apartment"));
    EXPECT_EQ(again.value(odd_key, "Count"), RegistryValue::of_number(0xfedcba98));
    EXPECT_EQ(again.value(odd_key, "Marker"), RegistryValue::empty());
    EXPECT_EQ(again.value(odd_key, awkward_text), RegistryValue::of_text(awkward_text));
    // Only direct children are listed, so the deeper InprocServer32 key does not appear.
    EXPECT_EQ(again.subkey_names("HKEY_CLASSES_ROOT"), std::vector<std::string>{"CLSID"});
    EXPECT_EQ(again.subkey_names("HKEY_CURRENT_USER\\Software"), std::vector<std::string>{"a ]\"[ key"});
}

TEST(RegistryStore, NamesCompareWithoutCaseAndKeepTheirFirstSpelling)
{
    TempFolder folder;
    RegistryStore store = open_store(folder);
    ASSERT_TRUE(store.create_key("HKEY_CLASSES_ROOT\\MIME\\Database"));
    // The existing part of the path is found despite its other spelling, so this adds one child
    // and no second MIME tree.
    ASSERT_TRUE(store.create_key("hkey_classes_root\\mime\\DATABASE\\Content Type"));
    ASSERT_TRUE(store.set_value("HKEY_CLASSES_ROOT\\mime\\database\\content type", "Extension", RegistryValue::of_text("")));
    EXPECT_TRUE(store.key_exists("HKEY_CLASSES_ROOT\\MIME\\Database\\Content Type"));
    EXPECT_EQ(store.subkey_names("HKEY_CLASSES_ROOT"), std::vector<std::string>{"MIME"});
    EXPECT_EQ(store.value("hkey_classes_root\\MIME\\Database\\CONTENT TYPE", "extension"), RegistryValue::of_text(""));
}

TEST(RegistryStore, DeletingAKeyTakesItsSubtreeAndSparesKeysThatSortBetween)
{
    TempFolder folder;
    RegistryStore store = open_store(folder);
    // "a b" sorts between "a" and "a\b": a deletion that scanned on from "a" would stop early.
    for (const char* path : {"root\\a\\b\\c", "root\\a b", "root\\a\\d", "root\\ab"})
        ASSERT_TRUE(store.create_key(path));
    // The key was created as "a" and is deleted as "A", so deletion ignores case as well.
    EXPECT_TRUE(store.delete_key("root\\A"));
    for (const char* gone : {"root\\a", "root\\a\\b", "root\\a\\b\\c", "root\\a\\d"})
        EXPECT_FALSE(store.key_exists(gone)) << gone;
    // "ab" shares the first letter with the deleted key but not the separator after it, so it must
    // survive along with "a b".
    EXPECT_EQ(store.subkey_names("root"), (std::vector<std::string>{"a b", "ab"}));
    EXPECT_FALSE(store.delete_key("root\\a"));
    // Setting a value does not create the key: after the deletion the call fails and the value
    // stays absent.
    EXPECT_FALSE(store.set_value("root\\a", "x", RegistryValue::empty()));
    EXPECT_EQ(store.value("root\\a", "x"), std::nullopt);
}

TEST(RegistryStore, MalformedPathsAreRefused)
{
    TempFolder folder;
    RegistryStore store = open_store(folder);
    // Empty components at the start, middle or end and control characters are refused; "a\\\\b" in
    // the source is a path with two backslashes in a row.
    for (const std::string path : {"", "\\a", "a\\", "a\\\\b", "a\nb", "a\\b\x7f"}) {
        EXPECT_FALSE(store.create_key(path)) << path;
        EXPECT_FALSE(store.key_exists(path)) << path;
    }
    // None of the refused paths may have created its valid first part "a" on the way.
    EXPECT_TRUE(store.subkey_names("a").empty());
}

TEST(RegistryStore, AMissingFileIsAnEmptyStoreAndADamagedOneIsNotOpened)
{
    TempFolder folder;
    EXPECT_TRUE(RegistryStore::open(folder.path()).has_value());

    const std::string header = "Korvane registry store 1\n";
    // Except for the first two, each entry starts with a good header, so the refusal must come
    // from the line after it.
    const struct {
        const char* what;
        std::string content;
    } damaged[] = {
        {"no header", "[a]\n"},
        {"another format", "Korvane registry store 2\n"},
        {"a value before any key", header + "\"x\"=none\n"},
        {"an unclosed key", header + "[a\n"},
        {"an empty key name", header + "[a\\\\b]\n"},
        {"an unterminated name", header + "[a]\n\"x=none\n"},
        {"an unknown escape", header + "[a]\n\"x\"=\"\\q\"\n"},
        {"a cut escape", header + "[a]\n\"x\"=\"\\x4\"\n"},
        {"a short number", header + "[a]\n\"x\"=dword:123\n"},
        {"a number with a sign", header + "[a]\n\"x\"=dword:-0000001\n"},
        {"text after the value", header + "[a]\n\"x\"=\"y\"z\n"},
        {"an empty line", header + "[a]\n\n"},
    };
    // Each pass overwrites the same file, and one bad line is enough to refuse the whole store.
    for (const auto& entry : damaged) {
        folder.write_file("registry", entry.content);
        EXPECT_FALSE(RegistryStore::open(folder.path()).has_value()) << entry.what;
    }
}

TEST(RegistryStore, ASaveThatCannotBeWrittenIsReportedAsFailed)
{
    TempFolder folder;
    const std::string missing = folder.path() + "/missing";
    // Opening does not need the folder to exist, so the failure first shows when save tries to
    // write there.
    std::optional<RegistryStore> store = RegistryStore::open(missing);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->create_key("HKEY_CURRENT_USER\\Software\\Korvane"));
    EXPECT_FALSE(store->save());
}

}  // namespace
