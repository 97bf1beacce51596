/*
 * Drives the plug-in module through its exported C entry points, with a fake browser standing in
 * for the real one and a temporary folder holding the registry store. The first tests need no
 * instance: they check the export list, the identity answers, the refusal of incomplete function
 * tables and the memory layout of those tables. The PluginTest cases initialise the module, create
 * instances through the table it fills, and at the end check that references are given back. The
 * class object tests follow the COM side, where live objects and locks decide whether the module
 * may unload. The registration tests let the module write its keys, then reopen the store from
 * disk to compare.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_browser.h"
#include "os/registry_store.h"
#include "plugin_module.h"
#include "temp_folder.h"

namespace {

using kr_os::RegistryStore;
using kr_os::RegistryValue;

constexpr const char* kMimeType = "application/x-korvaneplugin";
// The same identifier as kClsid below, in the text form the registry keys use. The two must change
// together: the first three groups become integers in CLSID, and the last sixteen hex digits
// become Data4 byte by byte, in the order they are read.
constexpr const char* kClsidText = "{8be8aa63-d7ea-54df-9e39-ff673a43b3a8}";
constexpr CLSID kClsid = {0x8be8aa63, 0xd7ea, 0x54df, {0x9e, 0x39, 0xff, 0x67, 0x3a, 0x43, 0xb3, 0xa8}};
constexpr IID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The sets must be equal, so the test fails both when an entry point goes missing and when an
// internal symbol slips into the dynamic table, where it could clash with symbols of the host
// process.
TEST(PluginModuleExports, OnlyTheBrowserAndRegistrationEntryPoints)
{
    // With --defined-only each symbol line has three columns: address, kind and name. An undefined
    // symbol has no address and would shift the word-by-word reading below by one column.
    const CommandResult nm = run_command({"/usr/bin/nm", "-D", "--defined-only", PluginModule::path()});
    ASSERT_EQ(nm.exit_status, 0);
    std::set<std::string> exported;
    std::istringstream lines(nm.output);
    for (std::string address, kind, name; lines >> address >> kind >> name;)
        exported.insert(name);
    const std::set<std::string> expected = {
        "NP_GetEntryPoints", "NP_Initialize",     "NP_Shutdown",         "NP_GetMIMEDescription", "NP_GetValue",
        "DllGetClassObject", "DllCanUnloadNow",   "DllRegisterServer",   "DllUnregisterServer",   "DllInstall",
    };
    EXPECT_EQ(exported, expected);
}

TEST(PluginModuleIdentity, AnsweredBeforeAnyInstance)
{
    // No np_initialize call here: a browser may ask for the name and the MIME types while it is
    // only listing plug-ins, so these answers must not depend on a browser table or an instance.
    PluginModule module;
    // The fields are MIME type, file extensions and description, parted by colons. Nothing between
    // the two colons means that no file extension is claimed.
    EXPECT_STREQ(module.np_get_mime_description(), "application/x-korvaneplugin::Korvane 1.0.5");
    const char* text = nullptr;
    ASSERT_EQ(module.np_get_value(nullptr, NPPVpluginNameString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "KorvanePluginApp_x86_64");
    ASSERT_EQ(module.np_get_value(nullptr, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "Korvane 1.0.5");
    // Three separate refusals: no place for the answer, a variable that makes sense only for an
    // instance, and a number that is no known variable.
    EXPECT_EQ(module.np_get_value(nullptr, NPPVpluginNameString, nullptr), NPERR_INVALID_PARAM_ERROR);
    EXPECT_EQ(module.np_get_value(nullptr, NPPVpluginScriptableNPObject, &text), NPERR_INVALID_PARAM_ERROR);
    EXPECT_EQ(module.np_get_value(nullptr, static_cast<NPPVariable>(12345), &text), NPERR_INVALID_PARAM_ERROR);
}

TEST(PluginModuleIdentity, IncompleteFunctionTablesAreRefused)
{
    PluginModule module;
    FakeBrowser browser;
    // Kept unchanged, so that each variant below spoils exactly one thing and a refusal can be put
    // down to that one defect.
    const NPNetscapeFuncs complete = browser.functions();
    NPNetscapeFuncs short_table = complete;
    short_table.size = kNPNetscapeFuncsNeeded - 1;  // the last slot the plug-in calls is cut
    NPNetscapeFuncs without_invoke = complete;
    without_invoke.invoke = nullptr;
    // The cast gives the braced list a single element type; a bare nullptr beside the two
    // addresses would not compile.
    for (NPNetscapeFuncs* table : {static_cast<NPNetscapeFuncs*>(nullptr), &short_table, &without_invoke})
        EXPECT_EQ(module.np_initialize(table, nullptr), NPERR_INVALID_FUNCTABLE_ERROR);

    EXPECT_EQ(module.np_get_entry_points(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    NPPluginFuncs plugin{};
    // One byte short is already too short. The size is the caller's statement of how much room
    // there is, so the module must not write past it.
    plugin.size = kNPPluginFuncsNeeded - 1;
    EXPECT_EQ(module.np_get_entry_points(&plugin), NPERR_INVALID_FUNCTABLE_ERROR);
    // newp was zeroed above and is still null, so the table was refused before this slot was
    // filled.
    EXPECT_EQ(plugin.newp, nullptr);
    // The browser's table is accepted only with a plug-in table that can be filled.
    NPNetscapeFuncs table = complete;
    // The browser table is good this time, so the error can come only from the plug-in table,
    // whose size is still one byte short.
    EXPECT_EQ(module.np_initialize(&table, &plugin), NPERR_INVALID_FUNCTABLE_ERROR);
}

// A browser reads and fills the function tables by position: every member sits in the slot the
// browser interface gives it, the n-th pointer after the leading fields (at 8 + 8 n here).
TEST(PluginModuleTables, EachMemberSitsInTheSlotBrowsersUse)
{
    // A row names a member for the failure message, its real offset, and the slot number it must
    // have when counted from zero.
    struct Slot {
        const char* member;
        size_t offset;
        size_t slot;
    };
    const Slot slots[] = {
        {"browser geturl", offsetof(NPNetscapeFuncs, geturl), 0},
        {"browser newstream", offsetof(NPNetscapeFuncs, newstream), 3},
        {"browser memalloc", offsetof(NPNetscapeFuncs, memalloc), 8},
        {"browser memfree", offsetof(NPNetscapeFuncs, memfree), 9},
        {"browser getvalue", offsetof(NPNetscapeFuncs, getvalue), 16},
        {"browser getstringidentifier", offsetof(NPNetscapeFuncs, getstringidentifier), 21},
        {"browser identifierisstring", offsetof(NPNetscapeFuncs, identifierisstring), 24},
        {"browser utf8fromidentifier", offsetof(NPNetscapeFuncs, utf8fromidentifier), 25},
        {"browser createobject", offsetof(NPNetscapeFuncs, createobject), 27},
        {"browser retainobject", offsetof(NPNetscapeFuncs, retainobject), 28},
        {"browser releaseobject", offsetof(NPNetscapeFuncs, releaseobject), 29},
        {"browser invoke", offsetof(NPNetscapeFuncs, invoke), 30},
        {"browser getproperty", offsetof(NPNetscapeFuncs, getproperty), 33},
        {"browser releasevariantvalue", offsetof(NPNetscapeFuncs, releasevariantvalue), 38},
        {"browser urlredirectresponse", offsetof(NPNetscapeFuncs, urlredirectresponse), 54},
        {"plug-in newp", offsetof(NPPluginFuncs, newp), 0},
        {"plug-in destroy", offsetof(NPPluginFuncs, destroy), 1},
        {"plug-in setwindow", offsetof(NPPluginFuncs, setwindow), 2},
        {"plug-in newstream", offsetof(NPPluginFuncs, newstream), 3},
        {"plug-in destroystream", offsetof(NPPluginFuncs, destroystream), 4},
        {"plug-in event", offsetof(NPPluginFuncs, event), 9},
        {"plug-in getvalue", offsetof(NPPluginFuncs, getvalue), 12},
        {"plug-in didComposite", offsetof(NPPluginFuncs, didComposite), 19},
        {"class allocate", offsetof(NPClass, allocate), 0},
        {"class deallocate", offsetof(NPClass, deallocate), 1},
        {"class invalidate", offsetof(NPClass, invalidate), 2},
        {"class hasMethod", offsetof(NPClass, hasMethod), 3},
        {"class invoke", offsetof(NPClass, invoke), 4},
        {"class invokeDefault", offsetof(NPClass, invokeDefault), 5},
        {"class hasProperty", offsetof(NPClass, hasProperty), 6},
        {"class getProperty", offsetof(NPClass, getProperty), 7},
        {"class setProperty", offsetof(NPClass, setProperty), 8},
        {"class removeProperty", offsetof(NPClass, removeProperty), 9},
        {"class enumerate", offsetof(NPClass, enumerate), 10},
        {"class construct", offsetof(NPClass, construct), 11},
    };
    // For example, the browser's invoke is in slot 30, so it must lie at 8 + 8 * 30 = 248. A
    // member added, dropped or swapped in front of it moves it, and the browser would then call
    // the wrong function.
    for (const Slot& slot : slots)
        EXPECT_EQ(slot.offset, 8 + 8 * slot.slot) << slot.member;
    // The offsets alone would not notice a member added behind the last one checked. A size of 8 +
    // 8 * 55 = 448 bytes makes slot 54, urlredirectresponse, the last of the browser's table; in
    // the same way didComposite ends the plug-in's and construct ends the class.
    EXPECT_EQ(sizeof(NPNetscapeFuncs), 8u + 8u * 55u);
    EXPECT_EQ(sizeof(NPPluginFuncs), 8u + 8u * 20u);
    EXPECT_EQ(sizeof(NPClass), 8u + 8u * 12u);
    // The window: handle, position and size, then the visible part, the display and the kind.
    EXPECT_EQ(offsetof(NPWindow, clipRect), 24u);
    // The clip rectangle takes the 8 bytes from 24 to 32, and the display pointer the 8 bytes from
    // 32 to 40.
    EXPECT_EQ(offsetof(NPWindow, ws_info), 32u);
    EXPECT_EQ(offsetof(NPWindow, type), 40u);
}

// The module loaded and initialised by a browser whose page may have a script console.
class PluginTest : public ::testing::Test {
protected:
    // The flag only goes on to the fake browser. It has a default because gtest builds fixtures
    // without arguments; a derived fixture passes the other value.
    explicit PluginTest(bool page_has_console = true) : browser(page_has_console) {}

    // The size has to be set before np_initialize, which refuses a plug-in table that claims too
    // little room. On success the module has filled the table, and the helpers below call newp,
    // getvalue, setwindow and event through it.
    void SetUp() override
    {
        browser_table = browser.functions();
        plugin.size = sizeof plugin;
        ASSERT_EQ(module.np_initialize(&browser_table, &plugin), NPERR_NO_ERROR);
    }

    // Runs after each test that uses the fixture, so a test must release the script objects it got
    // and destroy its instances before it ends. The two checks on the browser then catch a leak in
    // either direction: plug-in objects still alive, or page objects the plug-in took and did not
    // give back.
    void TearDown() override
    {
        EXPECT_EQ(module.np_shutdown(), NPERR_NO_ERROR);
        EXPECT_EQ(browser.live_plugin_objects(), 0u);
        EXPECT_TRUE(browser.page_references_balanced());
    }

    // newp takes a writable character pointer, hence the local copy of the constant. The zero and
    // the null pointers stand for no page arguments and no saved data. The error is returned and
    // not checked here, so the caller can stop its own test with ASSERT_EQ.
    NPError start(NPP_t& instance)
    {
        std::string mime_type = kMimeType;
        return plugin.newp(mime_type.data(), &instance, 1, 0, nullptr, nullptr, nullptr);
    }

    // Each call gives the caller a reference of its own, to be handed back with browser.release,
    // even when the same object comes back twice. The result stays null if the plug-in refuses and
    // writes nothing.
    NPObject* scriptable(NPP_t& instance)
    {
        NPObject* object = nullptr;
        EXPECT_EQ(plugin.getvalue(&instance, NPPVpluginScriptableNPObject, &object), NPERR_NO_ERROR);
        return object;
    }

    // The address of a local serves merely as a handle that is not null. An ASSERT_ macro needs a
    // void function and leaves only this helper when it fails; the calling test carries on.
    void give_window(NPP_t& instance)
    {
        int native_window = 0;
        NPWindow window{&native_window, 10, 20, 300, 200, {}, nullptr, NPWindowTypeWindow};
        ASSERT_EQ(plugin.setwindow(&instance, &window), NPERR_NO_ERROR);
    }

    // Returns the plug-in's own answer: 0 leaves the event to the browser, 1 says it was handled.
    int16_t send(NPP_t& instance, NPEventType type, int32_t x = 0, int32_t y = 0)
    {
        NPEvent event{type, x, y};
        return plugin.event(&instance, &event);
    }

    // A new instance in a window, clicked at the point: the click must stay the browser's.
    void start_and_click(NPP_t& instance, int32_t x, int32_t y)
    {
        ASSERT_EQ(start(instance), NPERR_NO_ERROR);
        // The window has to come before the click, because mouse events sent to an instance
        // without one are dropped and would log nothing.
        give_window(instance);
        EXPECT_EQ(send(instance, NPEventMouseDown, x, y), 0);
        EXPECT_EQ(send(instance, NPEventMouseUp, x, y), 0);
    }

    // Declared first and so destroyed last. The function pointers in the plug-in table and the
    // classes of its script objects lead into the module's code, which has to stay loaded until
    // the members below are gone.
    PluginModule module;
    FakeBrowser browser;
    NPNetscapeFuncs browser_table{};
    NPPluginFuncs plugin{};
};

TEST_F(PluginTest, OneInstancePerNewCallAndTheModuleStaysWhileOneLives)
{
    // Loading and initialising alone do not hold the module; only what is made from it does.
    EXPECT_EQ(module.dll_can_unload_now(), S_OK);
    NPP_t first{}, second{};
    ASSERT_EQ(start(first), NPERR_NO_ERROR);
    ASSERT_EQ(start(second), NPERR_NO_ERROR);
    NPObject* first_object = scriptable(first);
    NPObject* again = scriptable(first);
    NPObject* second_object = scriptable(second);
    EXPECT_EQ(first_object, again);  // one root object per instance
    EXPECT_NE(first_object, second_object);
    // Three references were handed out, two of them to the same object, so there are three
    // releases. Afterwards the instances alone must keep the module loaded.
    for (NPObject* object : {first_object, again, second_object})
        browser.release(object);

    EXPECT_EQ(module.dll_can_unload_now(), S_FALSE);
    EXPECT_EQ(plugin.destroy(&first, nullptr), NPERR_NO_ERROR);
    // The second instance still counts. An answer of S_OK here would let the host unload code that
    // a live instance needs.
    EXPECT_EQ(module.dll_can_unload_now(), S_FALSE);
    EXPECT_EQ(plugin.destroy(&second, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(module.dll_can_unload_now(), S_OK);

    // Calls for an instance the module does not (or no longer) know.
    NPObject* object = nullptr;
    // The NPP_t itself is still valid memory; what is gone is the module's record of it. A second
    // destroy must therefore be noticed and answered with an error instead of freeing anything
    // twice.
    EXPECT_EQ(plugin.destroy(&first, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(plugin.getvalue(&first, NPPVpluginScriptableNPObject, &object), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(plugin.newp(nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(send(first, NPEventMouseDown), 0);
}

TEST_F(PluginTest, TheScriptObjectHasExactlyTheFiveBuiltInMembers)
{
    NPP_t instance{};
    ASSERT_EQ(start(instance), NPERR_NO_ERROR);
    NPObject* object = scriptable(instance);
    ASSERT_NE(object, nullptr);

    // The list is compared as a set because its order does not matter, and then counted, because a
    // set would hide a name listed twice.
    const std::vector<std::string> members = browser.member_names(object);
    EXPECT_EQ(std::set<std::string>(members.begin(), members.end()),
              (std::set<std::string>{"toString", "getAttribute", "setAttribute", "value", "valid"}));
    EXPECT_EQ(members.size(), 5u);
    // Methods and properties are asked for through different calls, so being in the list is not
    // enough: each name must also answer to the right kind.
    for (const char* method : {"toString", "getAttribute", "setAttribute"})
        EXPECT_TRUE(browser.has_method(object, method)) << method;
    for (const char* property : {"value", "valid"})
        EXPECT_TRUE(browser.has_property(object, property)) << property;
    EXPECT_FALSE(browser.has_method(object, "launch"));
    EXPECT_FALSE(browser.has_property(object, "version"));

    NPVariant result{};
    ASSERT_TRUE(browser.get(object, "valid", result));
    EXPECT_EQ(result.type, NPVariantType::Bool);
    EXPECT_TRUE(result.value.boolValue);
    ASSERT_TRUE(browser.call(object, "toString", {}, result));
    EXPECT_EQ(FakeBrowser::text_of(result), "<JSAPI-Auto Javascript Object>");
    // The text in a result belongs to the caller. It is given back before result is used again,
    // since the next call overwrites the only pointer to it.
    browser.release_value(result);
    ASSERT_TRUE(browser.get(object, "value", result));
    EXPECT_EQ(FakeBrowser::text_of(result), "<JSAPI-Auto Javascript Object>");
    browser.release_value(result);

    ASSERT_TRUE(browser.call(object, "setAttribute", {FakeBrowser::text("site"), FakeBrowser::text("korvane")}, result));
    ASSERT_TRUE(browser.call(object, "getAttribute", {FakeBrowser::text("site")}, result));
    EXPECT_EQ(FakeBrowser::text_of(result), "korvane");
    browser.release_value(result);
    // An attribute never set is no error: the call succeeds with a void result. Leaving out the
    // name altogether, in the table below, is refused.
    ASSERT_TRUE(browser.call(object, "getAttribute", {FakeBrowser::text("unset")}, result));
    EXPECT_EQ(result.type, NPVariantType::Void);

    // Calls the object refuses, each a script error for the page rather than a crash.
    NPVariant malformed_text = FakeBrowser::text("x");
    // Still marked as a string but without characters, so code that trusts the type alone would
    // read through a null pointer.
    malformed_text.value.stringValue.UTF8Characters = nullptr;
    const struct {
        const char* what;
        const char* member;
        std::vector<NPVariant> args;
    } refused[] = {
        {"an unknown method", "launch", {}},
        {"getAttribute without a name", "getAttribute", {}},
        {"getAttribute with a number for a name", "getAttribute", {FakeBrowser::number(3)}},
        {"setAttribute without a value", "setAttribute", {FakeBrowser::text("site")}},
        {"an object argument", "setAttribute", {FakeBrowser::text("site"), FakeBrowser::object(object)}},
        {"a text without its characters", "getAttribute", {malformed_text}},
    };
    for (const auto& call : refused)
        EXPECT_FALSE(browser.call(object, call.member, call.args, result)) << call.what;
    const NPIdentifier to_string = browser.identifier("toString");
    const NPVariant one_argument = FakeBrowser::text("site");
    // These calls go straight to the class table, so that the raw arguments can contradict each
    // other. The count of UINT32_MAX comes with a single real argument: taken at its word, it
    // would make the plug-in read far past the end.
    EXPECT_FALSE(object->_class->invoke(object, nullptr, nullptr, 0, &result)) << "no name";
    EXPECT_FALSE(object->_class->invoke(object, to_string, nullptr, 1, &result)) << "a count without arguments";
    EXPECT_FALSE(object->_class->invoke(object, to_string, &one_argument, UINT32_MAX, &result)) << "a huge count";
    EXPECT_FALSE(object->_class->invoke(object, to_string, nullptr, 0, nullptr)) << "no place for the result";
    // Both properties can only be read, and a write has to fail visibly to the page instead of
    // being ignored.
    EXPECT_FALSE(browser.set(object, "valid", FakeBrowser::number(0)));
    EXPECT_FALSE(browser.set(object, "value", FakeBrowser::text("changed")));

    browser.release(object);
    EXPECT_EQ(plugin.destroy(&instance, nullptr), NPERR_NO_ERROR);
}

// The page may keep the script object after the plug-in is gone from it. The object's memory must
// last until the page lets go, while everything behind it has already been torn down.
TEST_F(PluginTest, AScriptObjectHeldPastItsInstanceAnswersAsReleased)
{
    NPP_t instance{};
    ASSERT_EQ(start(instance), NPERR_NO_ERROR);
    NPObject* object = scriptable(instance);
    ASSERT_EQ(plugin.destroy(&instance, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(browser.live_plugin_objects(), 1u);  // the page still holds it

    NPVariant result{};
    // toString worked on a live instance, so a refusal here shows that the object knows its
    // instance has gone. The empty member list below says the same.
    EXPECT_FALSE(browser.call(object, "toString", {}, result));
    EXPECT_FALSE(browser.get(object, "valid", result));
    EXPECT_TRUE(browser.member_names(object).empty());
    // The last reference. Without this release TearDown would still count one live plug-in object.
    browser.release(object);
}

TEST_F(PluginTest, AClickLogsTheDownThenTheUpLineAndLeavesTheClickToTheBrowser)
{
    NPP_t instance{};
    start_and_click(instance, 12, 40);
    // Comparing the whole list checks the order of the two lines and also that starting and
    // getting a window logged nothing.
    EXPECT_EQ(browser.console_lines(), (std::vector<std::string>{"Mouse down at: 12, 40", "Mouse up at: 12, 40"}));

    const struct {
        int32_t x, y;
        const char* line;
    } moves[] = {
        {0, 0, "Mouse move at: 0, 0"},
        {-7, 3, "Mouse move at: -7, 3"},
        {INT32_MIN, INT32_MAX, "Mouse move at: -2147483648, 2147483647"},
    };
    // The earlier lines stay in the console, so only the last one is compared. The values include
    // a negative coordinate and both ends of the 32-bit range, which must come out in full and
    // with the right sign.
    for (const auto& move : moves) {
        EXPECT_EQ(send(instance, NPEventMouseMove, move.x, move.y), 0);
        EXPECT_EQ(browser.console_lines().back(), move.line);
    }
    EXPECT_EQ(plugin.destroy(&instance, nullptr), NPERR_NO_ERROR);
}

// The rule under test: only a paint event in an instance that has a window is answered with 1.
// Mouse, unknown and null events get 0, and so does a paint without a window.
TEST_F(PluginTest, OnlyRefreshIsHandledAndNothingArrivesWithoutAWindow)
{
    NPP_t instance{};
    ASSERT_EQ(start(instance), NPERR_NO_ERROR);
    EXPECT_EQ(send(instance, NPEventMouseDown, 1, 2), 0);
    EXPECT_EQ(send(instance, NPEventPaint), 0);

    give_window(instance);
    give_window(instance);  // moved or resized: the same window
    EXPECT_EQ(send(instance, NPEventPaint), 1);
    EXPECT_EQ(send(instance, static_cast<NPEventType>(99)), 0);
    EXPECT_EQ(plugin.event(&instance, nullptr), 0);
    // A window so large that its far edge passes the 32-bit range.
    int native_window = 0;
    // The right edge would be 2147483647 + 4294967295 = 6442450942, which 32 bits cannot hold. The
    // window is still accepted, and the paint after it is handled as usual.
    NPWindow huge{&native_window, INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX, {}, nullptr, NPWindowTypeWindow};
    EXPECT_EQ(plugin.setwindow(&instance, &huge), NPERR_NO_ERROR);
    EXPECT_EQ(send(instance, NPEventPaint), 1);

    EXPECT_EQ(plugin.setwindow(&instance, nullptr), NPERR_NO_ERROR);  // window taken away
    EXPECT_EQ(send(instance, NPEventMouseUp, 1, 2), 0);
    EXPECT_EQ(send(instance, NPEventPaint), 0);
    // The mouse down before the window came and the mouse up after it was taken away must both
    // have been dropped, not just answered with 0.
    EXPECT_TRUE(browser.console_lines().empty());
    EXPECT_EQ(plugin.destroy(&instance, nullptr), NPERR_NO_ERROR);
}

// gtest creates the fixture itself with the default constructor, so a browser without a console
// needs a class of its own.
class PluginWithoutConsoleTest : public PluginTest {
protected:
    PluginWithoutConsoleTest() : PluginTest(false) {}
};

// TearDown counts the page references here too, so the early way out when no console is found must
// also give back what was taken while looking for it.
TEST_F(PluginWithoutConsoleTest, APageWithoutAConsoleGetsNoLine)
{
    NPP_t instance{};
    start_and_click(instance, 12, 40);
    EXPECT_TRUE(browser.console_lines().empty());
    EXPECT_EQ(plugin.destroy(&instance, nullptr), NPERR_NO_ERROR);
}

TEST(PluginClassObject, AnUnknownClassIsNotAvailable)
{
    PluginModule module;
    CLSID other = kClsid;
    // Flips the lowest bit of the last byte, 0xa8 to 0xa9. An identifier that differs only there
    // must still be told apart, so the comparison has to cover all sixteen bytes.
    other.Data4[7] ^= 1;
    // Starts out not null, so that the null check after the call proves the module cleared it. COM
    // callers rely on a null result after a failure.
    void* object = &other;
    EXPECT_EQ(module.dll_get_class_object(&other, &kIClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(module.dll_get_class_object(&kClsid, &kIClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(module.dll_get_class_object(nullptr, &kIClassFactory, &object), E_POINTER);
    EXPECT_EQ(module.dll_get_class_object(&kClsid, &kIDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // None of the refused requests may leave a count behind that would keep the module loaded for
    // good.
    EXPECT_EQ(module.dll_can_unload_now(), S_OK);
}

// Three things hold the module here: the factory, the control made by it and the server lock. They
// are dropped one at a time, with DllCanUnloadNow asked in between.
TEST(PluginClassObject, ObjectsAndLocksKeepTheModuleLoadedUntilReleased)
{
    PluginModule module;
    void* made = nullptr;
    ASSERT_EQ(module.dll_get_class_object(&kClsid, &kIClassFactory, &made), S_OK);
    auto* factory = static_cast<IClassFactory*>(made);
    EXPECT_EQ(module.dll_can_unload_now(), S_FALSE);

    EXPECT_EQ(factory->CreateInstance(nullptr, kIDispatch, &made), E_NOINTERFACE);
    // made still held the factory's address before the call, so null shows that a failed
    // CreateInstance clears its result.
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(factory->CreateInstance(nullptr, kIUnknown, &made), S_OK);
    auto* control = static_cast<IUnknown*>(made);
    // A non-null outer object asks for aggregation, which the factory refuses even for IUnknown.
    // The control has its own pointer by now, so reusing made does not lose it.
    EXPECT_EQ(factory->CreateInstance(control, kIUnknown, &made), CLASS_E_NOAGGREGATION);
    void* same = nullptr;
    // Asking for IUnknown must give the same address each time, as COM compares objects that way.
    // A success also adds a reference, which the first Release below takes back; the second one,
    // after the lock, ends the control.
    ASSERT_EQ(control->QueryInterface(kIUnknown, &same), S_OK);
    EXPECT_EQ(same, control);
    control->Release();

    // Locked while the factory is still alive, because LockServer is called on it. After the two
    // releases below the lock is the only hold left.
    EXPECT_EQ(factory->LockServer(1), S_OK);
    factory->Release();
    control->Release();
    EXPECT_EQ(module.dll_can_unload_now(), S_FALSE);  // the lock holds it
    // The lock can be undone only through a factory, so a new one is fetched, this time as
    // IUnknown. The cast from void* adjusts nothing and relies on both interfaces having the same
    // address.
    ASSERT_EQ(module.dll_get_class_object(&kClsid, &kIUnknown, &made), S_OK);
    factory = static_cast<IClassFactory*>(made);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(factory->LockServer(0), S_OK);  // an unlock too many must not hide the factory
    // If the surplus unlock took the lock count to -1, it would cancel out the one live factory,
    // and the total of 0 would wrongly answer S_OK.
    EXPECT_EQ(module.dll_can_unload_now(), S_FALSE);
    factory->Release();
    EXPECT_EQ(module.dll_can_unload_now(), S_OK);
}

// Sets XDG_CONFIG_HOME for the life of the object, so that the module's registry store lands
// in a temporary folder.
class ConfigHome {
public:
    explicit ConfigHome(const std::string& folder)
    {
        // The old value is copied into a string first, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv(kName))
            old_ = old;
        setenv(kName, folder.c_str(), 1);
    }
    ~ConfigHome()
    {
        // An empty old_ stands for a variable that was not set. One that was set but empty is
        // removed as well, which makes no difference to programs that follow the XDG rules, where
        // empty counts as unset.
        if (old_.empty())
            unsetenv(kName);
        else
            setenv(kName, old_.c_str(), 1);
    }

private:
    static constexpr const char* kName = "XDG_CONFIG_HOME";
    std::string old_;
};

// Adds the path itself, then goes down into each subkey, so parents are listed as well as leaves.
// Only key paths are gathered, not values.
void collect_keys(const RegistryStore& store, const std::string& path, std::set<std::string>& keys)
{
    keys.insert(path);
    for (const std::string& name : store.subkey_names(path))
        collect_keys(store, path + "\\" + name, keys);
}

// Opens the store afresh, so the result shows what has been saved to disk. A root that does not
// exist adds nothing, and a store that cannot be opened gives an empty set.
std::set<std::string> all_keys(const std::string& store_folder)
{
    std::optional<RegistryStore> store = RegistryStore::open(store_folder);
    std::set<std::string> keys;
    if (store)
        for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"})
            if (store->key_exists(root))
                collect_keys(*store, root, keys);
    return keys;
}

// The registered path is compared with symbolic links and relative parts resolved. If the file
// cannot be resolved the result is empty, and the comparison then fails.
std::string real_module_path()
{
    char resolved[PATH_MAX];
    return realpath(PluginModule::path().c_str(), resolved) ? resolved : "";
}

class PluginRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder must exist before the store is saved into it. mkdir gives 0 only for a folder
        // it has just made, so the test is sure to start without an older store.
        ASSERT_EQ(mkdir(store_folder.c_str(), 0700), 0);
        // A key of the client's own and a class of another module share the store.
        std::optional<RegistryStore> store = RegistryStore::open(store_folder);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->create_key(client_key));
        ASSERT_TRUE(store->set_value(client_key, "DrWebInstalledWarningWasShown", RegistryValue::empty()));
        ASSERT_TRUE(store->create_key(other_class));
        // The module opens the store by itself from the same folder, so these keys must be on disk
        // before it is asked to register.
        ASSERT_TRUE(store->save());
    }

    // The order of the members matters. The folder must exist before the environment variable
    // points to it; at the end the module is unloaded first, then the variable is restored, and
    // the folder goes last.
    TempFolder config;
    ConfigHome home{config.path()};
    const std::string store_folder = config.path() + "/Korvane";
    const std::string client_key = "HKEY_CURRENT_USER\\Software\\Korvane";
    const std::string other_class = "HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}";
    PluginModule module;
};

TEST_F(PluginRegistration, RegisterWritesTheKeysAndUnregisterLeavesOnlyTheSharedParents)
{
    const std::string ext = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext";
    // Taken once, before the loop. The second way starts with the shared parents the first one
    // left, and must still end with the same set of keys.
    const std::set<std::string> before = all_keys(store_folder);
    // Both ways go through the same checks. The lambdas capture nothing, so they convert to plain
    // function pointers and get the module passed in.
    const struct {
        const char* way;
        HRESULT (*install)(PluginModule&);
        HRESULT (*uninstall)(PluginModule&);
    } ways[] = {
        {"register server", [](PluginModule& m) { return m.dll_register_server(); },
         [](PluginModule& m) { return m.dll_unregister_server(); }},
        {"install", [](PluginModule& m) { return m.dll_install(1, u"user"); },
         [](PluginModule& m) { return m.dll_install(0, nullptr); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ASSERT_EQ(way.install(module), S_OK);
        ASSERT_EQ(way.install(module), S_OK);  // again, over the earlier registration
        // Opened again in each round, because a store object opened before the module ran would
        // not show what the module has written since.
        std::optional<RegistryStore> store = RegistryStore::open(store_folder);
        ASSERT_TRUE(store);
        const std::string clsid = std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kClsidText;
        const struct {
            std::string key, name;
            RegistryValue value;
        } written[] = {
            {"HKEY_CLASSES_ROOT\\Korvane.KorvanePluginApp", "", RegistryValue::of_text("Korvane 1.0.5")},
            {"HKEY_CLASSES_ROOT\\Korvane.KorvanePluginApp\\CurVer", "", RegistryValue::of_text("Korvane.KorvanePluginApp.1")},
            {"HKEY_CLASSES_ROOT\\Korvane.KorvanePluginApp.1\\CLSID", "", RegistryValue::of_text(kClsidText)},
            {clsid, "", RegistryValue::of_text("Korvane 1.0.5")},
            {clsid, "AppID", RegistryValue::of_text("{B415CD14-B45D-4BCA-B552-B06175C38606}")},
            {clsid + "\\InprocServer32", "", RegistryValue::of_text(real_module_path())},
            {clsid + "\\InprocServer32", "ThreadingModel", RegistryValue::of_text("Apartment")},
            {clsid + "\\ProgID", "", RegistryValue::of_text("Korvane.KorvanePluginApp.1")},
            {clsid + "\\VersionIndependentProgID", "", RegistryValue::of_text("Korvane.KorvanePluginApp")},
            {clsid + "\\MiscStatus\\1", "", RegistryValue::of_text("131473")},
            {clsid + "\\Version", "", RegistryValue::of_text("1")},
            {"HKEY_CLASSES_ROOT\\MIME\\Database\\Content Type\\application/x-korvaneplugin", "CLSID",
             RegistryValue::of_text(kClsidText)},
            {"HKEY_CLASSES_ROOT\\MIME\\Database\\Content Type\\application/x-korvaneplugin", "Extension",
             RegistryValue::of_text("")},
            {"HKEY_CLASSES_ROOT\\AppID\\{B415CD14-B45D-4BCA-B552-B06175C38606}", "", RegistryValue::of_text("FireBreathWin")},
            {"HKEY_CLASSES_ROOT\\AppID\\npKorvanePluginApp_x86_64.so", "AppID",
             RegistryValue::of_text("{B415CD14-B45D-4BCA-B552-B06175C38606}")},
            {ext + "\\Stats\\" + kClsidText + "\\iexplore", "Count", RegistryValue::of_number(0)},
            {std::string("HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins\\") + KR_PLUGIN_VENDOR_DOMAIN + "/KorvanePlugin",
             "Path", RegistryValue::of_text(real_module_path())},
        };
        for (const auto& entry : written)
            EXPECT_EQ(store->value(entry.key, entry.name), entry.value) << entry.key << " " << entry.name;
        // These keys carry no value to compare; that they exist is all there is to check.
        for (const char* empty_key : {"Programmable", "Control"})
            EXPECT_TRUE(store->key_exists(clsid + "\\" + empty_key)) << empty_key;
        EXPECT_TRUE(store->key_exists(ext + "\\PreApproved\\" + kClsidText));
        // The allowed domains are one text parted by white space. Each becomes a subkey, and the
        // lists are compared as vectors, so the names must also come back in the order of the
        // text.
        std::istringstream domains(KR_PLUGIN_ALLOWED_DOMAINS);
        std::vector<std::string> allowed;
        for (std::string domain; domains >> domain;)
            allowed.push_back(domain);
        EXPECT_EQ(store->subkey_names(ext + "\\Stats\\" + kClsidText + "\\iexplore\\AllowedDomains"), allowed);

        ASSERT_EQ(way.uninstall(module), S_OK);
        std::set<std::string> shared_parents = before;
        // These keys may hold entries of other programs, so unregistering leaves them even when
        // they end up empty. The CLSID key is not listed because the other module's class, made in
        // SetUp, already put it into the set.
        for (const char* parent :
             {"HKEY_CLASSES_ROOT\\AppID", "HKEY_CLASSES_ROOT\\MIME", "HKEY_CLASSES_ROOT\\MIME\\Database",
              "HKEY_CLASSES_ROOT\\MIME\\Database\\Content Type", "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE\\Software",
              "HKEY_LOCAL_MACHINE\\Software\\Microsoft", "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows",
              "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion",
              "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext",
              "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved",
              "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats",
              "HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins"})
            shared_parents.insert(parent);
        // Equality works both ways: a key of the plug-in left behind fails the test, and so does a
        // foreign key or shared parent removed with it.
        EXPECT_EQ(all_keys(store_folder), shared_parents);
        std::optional<RegistryStore> after = RegistryStore::open(store_folder);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->value(client_key, "DrWebInstalledWarningWasShown"), RegistryValue::empty());
    }
}

// Seeds two leftovers under the class: a module path that must be overwritten, and a key that a
// registration does not write. The second can vanish only if the old class key is removed first,
// not written over.
TEST_F(PluginRegistration, RegistrationReplacesWhatAnOlderOneLeftUnderTheClass)
{
    const std::string clsid = std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kClsidText;
    {
        // The block ends the life of this store object once it has saved, so it plays no part
        // while the module registers.
        std::optional<RegistryStore> store = RegistryStore::open(store_folder);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->create_key(clsid + "\\InprocServer32"));
        ASSERT_TRUE(store->set_value(clsid + "\\InprocServer32", "", RegistryValue::of_text("/old/place/module.so")));
        ASSERT_TRUE(store->create_key(clsid + "\\Insertable"));
        ASSERT_TRUE(store->save());
    }
    ASSERT_EQ(module.dll_register_server(), S_OK);
    std::optional<RegistryStore> store = RegistryStore::open(store_folder);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->key_exists(clsid + "\\Insertable"));
    EXPECT_EQ(store->value(clsid + "\\InprocServer32", ""), RegistryValue::of_text(real_module_path()));
    // Clearing the plug-in's own class must not reach its neighbours under the same parent.
    EXPECT_TRUE(store->key_exists(other_class));
}

TEST_F(PluginRegistration, ADamagedStoreIsLeftAsItIsAndTheFailureReported)
{
    const std::string damaged = "not a registry store\n";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // module reads it. It replaces the good store that SetUp saved.
    std::ofstream(RegistryStore::file_in(store_folder), std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_EQ(module.dll_register_server(), SELFREG_E_CLASS);
    EXPECT_EQ(module.dll_unregister_server(), SELFREG_E_CLASS);
    // Read in binary and compared whole: neither call may have repaired, emptied or rewritten a
    // file it could not understand, since that would destroy what other programs keep there.
    std::ifstream in(RegistryStore::file_in(store_folder), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), damaged);
}

}  // namespace
