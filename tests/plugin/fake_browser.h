#pragma once
// A browser as far as the plug-in module needs one: the function table handed to
// NP_Initialize, a page whose window may have a console that records each line logged to it,
// and the calls a page's script makes on the plug-in's objects. One at a time (the table's
// functions find it through a process-wide pointer); everything runs on the test's thread.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugin_kit/np_api.h"

class FakeBrowser {
public:
    explicit FakeBrowser(bool page_has_console = true);
    ~FakeBrowser();
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    NPNetscapeFuncs functions() const;
    const std::vector<std::string>& console_lines() const { return console_lines_; }
    // Objects made through createobject that the browser has not freed yet.
    size_t live_plugin_objects() const { return plugin_objects_.size(); }
    // True when every reference the module took on the page's window and console was given
    // back.
    bool page_references_balanced() const;

    // What a page's script does with a plug-in object.
    std::vector<std::string> member_names(NPObject* object);
    bool has_method(NPObject* object, const std::string& name);
    bool has_property(NPObject* object, const std::string& name);
    bool call(NPObject* object, const std::string& name, const std::vector<NPVariant>& args, NPVariant& result);
    bool get(NPObject* object, const std::string& name, NPVariant& result);
    bool set(NPObject* object, const std::string& name, const NPVariant& value);
    void release(NPObject* object);
    void release_value(NPVariant& value);
    NPIdentifier identifier(const std::string& name);

    static NPVariant text(const char* value);
    static NPVariant number(int32_t value);
    static NPVariant object(NPObject* value);
    // The text of a string value; "<not a text>" otherwise.
    static std::string text_of(const NPVariant& value);

private:
    struct PageObject : NPObject {};

    static FakeBrowser& current();

    static void unexpected_call();
    static NPError get_value(NPP npp, NPNVariable variable, void* value);
    static void* mem_alloc(uint32_t size);
    static void mem_free(void* memory);
    static NPObject* create_object(NPP npp, NPClass* object_class);
    static NPObject* retain_object(NPObject* object);
    static void release_object(NPObject* object);
    static NPIdentifier get_string_identifier(const char* name);
    static bool identifier_is_string(NPIdentifier identifier);
    static char* utf8_from_identifier(NPIdentifier identifier);
    static bool get_property(NPP npp, NPObject* object, NPIdentifier name, NPVariant* result);
    static bool invoke(NPP npp, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count,
                       NPVariant* result);
    static void release_variant_value(NPVariant* value);

    static FakeBrowser* current_;

    bool page_has_console_;
    PageObject window_{};
    PageObject console_{};
    std::vector<std::string> console_lines_;
    std::set<NPObject*> plugin_objects_;
    // Identifiers are the addresses of the interned names.
    std::map<std::string, std::unique_ptr<std::string>> identifiers_;
};
