/*
 * Lets the browser call a JSAPI through a table of C functions. The browser creates the object
 * through allocate, and create_script_object then gives it the browser's functions and the JSAPI.
 * A call on a member goes through call_on, which finds the JSAPI and the member's name, then has
 * its values converted on the way in and out. When the JSAPI has been let go, or a value cannot be
 * converted, the function returns false.
 */
#include "plugin_kit/np_script_object.h"

#include <new>

#include "plugin_kit/np_variant.h"

namespace FB::npapi {

namespace {

// More arguments than any script call passes; a larger count from the browser is refused
// before anything is allocated for it.
constexpr uint32_t kMaxArguments = 256;

// The cast holds because objects of this class come from allocate below, which makes a
// ScriptObject.
ScriptObject* as_script_object(NPObject* object)
{
    return static_cast<ScriptObject*>(object);
}

// The object's scripting object and the member's name, when both are there.
struct Call {
    JSAPI* api = nullptr;
    std::string member;
};

// Gives nullopt for a null object, for one whose api has been reset and for an identifier that is
// not a text. The api pointer in the result is borrowed from the object and adds no reference, so
// it must not be kept beyond the call.
std::optional<Call> call_on(NPObject* object, NPIdentifier name)
{
    ScriptObject* script = object == nullptr ? nullptr : as_script_object(object);
    if (script == nullptr || !script->api)
        return std::nullopt;
    std::optional<std::string> member = identifier_name(script->browser, name);
    if (!member)
        return std::nullopt;
    return Call{script->api.get(), std::move(*member)};
}

NPObject* allocate(NPP, NPClass*)
{
    // The browser's C code calls this, so a failed allocation has to come back as null and not as
    // an exception. The new object's api is null, so calls on it fail until create_script_object
    // fills it in.
    return new (std::nothrow) ScriptObject();
}

void deallocate(NPObject* object)
{
    delete as_script_object(object);
}

bool has_method(NPObject* object, NPIdentifier name)
{
    const std::optional<Call> call = call_on(object, name);
    return call && call->api->has_method(call->member);
}

bool invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t arg_count, NPVariant* result)
{
    const std::optional<Call> call = call_on(object, name);
    if (!call || result == nullptr || arg_count > kMaxArguments || (arg_count > 0 && args == nullptr))
        return false;
    // Each slot starts as undefined and is overwritten by its converted argument. One argument
    // that cannot be converted, such as a script object, fails the whole call before the JSAPI
    // sees it.
    VariantList values(arg_count);
    for (uint32_t i = 0; i < arg_count; ++i)
        if (!from_browser(args[i], values[i]))
            return false;
    variant answer;
    // The order matters: the answer is converted only after the JSAPI reports success, so a failed
    // call leaves the browser's result unwritten.
    return call->api->invoke(call->member, values, answer) &&
           to_browser(as_script_object(object)->browser, answer, *result);
}

bool has_property(NPObject* object, NPIdentifier name)
{
    const std::optional<Call> call = call_on(object, name);
    return call && call->api->has_property(call->member);
}

bool get_property(NPObject* object, NPIdentifier name, NPVariant* result)
{
    const std::optional<Call> call = call_on(object, name);
    if (!call || result == nullptr)
        return false;
    variant answer;
    return call->api->get_property(call->member, answer) &&
           to_browser(as_script_object(object)->browser, answer, *result);
}

bool set_property(NPObject* object, NPIdentifier name, const NPVariant* value)
{
    const std::optional<Call> call = call_on(object, name);
    if (!call || value == nullptr)
        return false;
    variant converted;
    return from_browser(*value, converted) && call->api->set_property(call->member, converted);
}

bool enumerate(NPObject* object, NPIdentifier** names, uint32_t* count)
{
    ScriptObject* script = object == nullptr ? nullptr : as_script_object(object);
    if (script == nullptr || !script->api || names == nullptr || count == nullptr)
        return false;
    const std::vector<std::string> members = script->api->member_names();
    // The array comes from the browser's memalloc because the browser frees it after reading. Five
    // member names with 8-byte pointers take 40 bytes.
    auto* identifiers =
        static_cast<NPIdentifier*>(script->browser.memalloc(static_cast<uint32_t>(members.size() * sizeof(NPIdentifier))));
    if (identifiers == nullptr)
        return false;
    for (size_t i = 0; i < members.size(); ++i)
        identifiers[i] = script->browser.getstringidentifier(members[i].c_str());
    *names = identifiers;
    *count = static_cast<uint32_t>(members.size());
    return true;
}

// The page may call the object itself, construct with it or delete its members: the scripting
// object has no such operations, so each is refused.
bool refuse_call(NPObject*, const NPVariant*, uint32_t, NPVariant*)
{
    return false;
}

bool refuse_removal(NPObject*, NPIdentifier)
{
    return false;
}

// The object holds nothing of the page that could outlive it.
void invalidate(NPObject*) {}

// Filled by position, so the entries must keep the order of NPClass. refuse_call stands in twice,
// for invokeDefault and for construct, which share a signature.
NPClass script_object_class = {
    NP_CLASS_STRUCT_VERSION, allocate,     deallocate,   invalidate,     has_method, invoke,      refuse_call,
    has_property,            get_property, set_property, refuse_removal, enumerate,  refuse_call,
};

}  // namespace

ScriptObject* create_script_object(const NPNetscapeFuncs& browser, NPP npp, JSAPIPtr api)
{
    // The browser calls allocate above from within createobject and hands back the object with one
    // reference, which passes to the caller.
    NPObject* object = browser.createobject(npp, &script_object_class);
    if (object == nullptr)
        return nullptr;
    ScriptObject* script = as_script_object(object);
    script->browser = browser;
    script->api = std::move(api);
    return script;
}

}  // namespace FB::npapi
