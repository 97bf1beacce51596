/*
 * Plays the browser's side of the plug-in interface inside one process. The table built by
 * functions() is handed to the module, whose calls land in static functions that reach the live
 * instance through current_. In the other direction, member_names, call, get and the like go
 * through an object's class table, as a script would. Both directions share interned identifiers,
 * so names compare by address, and reference counts, which decide when plug-in objects are freed.
 * An instance must exist before any table function that uses current() runs.
 */
#include "fake_browser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

FakeBrowser* FakeBrowser::current_ = nullptr;

namespace {
// The page keeps one reference on each of its own objects.
constexpr uint32_t kPageReference = 1;
}  // namespace

FakeBrowser::FakeBrowser(bool page_has_console) : page_has_console_(page_has_console)
{
    // Throwing here leaves current_ on the first browser, because the destructor does not run for
    // an object whose constructor threw.
    if (current_ != nullptr)
        throw std::logic_error("one fake browser at a time");
    window_.referenceCount = kPageReference;
    console_.referenceCount = kPageReference;
    current_ = this;
}

FakeBrowser::~FakeBrowser()
{
    current_ = nullptr;
}

FakeBrowser& FakeBrowser::current()
{
    return *current_;
}

NPNetscapeFuncs FakeBrowser::functions() const
{
    NPNetscapeFuncs table{};
    // Every slot the plug-in has no business calling aborts, so a call through a misplaced
    // member ends the run instead of doing something else.
    auto* slot = reinterpret_cast<NPUnusedFunc*>(&table.geturl);
    // The members from geturl to the end of the table are walked as an array of function pointers.
    // The loop has to come before the assignments below, or it would overwrite them.
    auto* const end = reinterpret_cast<NPUnusedFunc*>(&table + 1);
    for (; slot != end; ++slot)
        *slot = unexpected_call;
    table.size = sizeof table;
    table.version = NP_VERSION;
    table.getvalue = get_value;
    table.memalloc = mem_alloc;
    table.memfree = mem_free;
    table.createobject = create_object;
    table.retainobject = retain_object;
    table.releaseobject = release_object;
    table.getstringidentifier = get_string_identifier;
    table.identifierisstring = identifier_is_string;
    table.utf8fromidentifier = utf8_from_identifier;
    table.getproperty = get_property;
    table.invoke = invoke;
    table.releasevariantvalue = release_variant_value;
    return table;
}

bool FakeBrowser::page_references_balanced() const
{
    // A window fetched once and not released stands at 2 and fails the check; one released too
    // often stands at 0 and fails it too.
    return window_.referenceCount == kPageReference && console_.referenceCount == kPageReference;
}

NPIdentifier FakeBrowser::identifier(const std::string& name)
{
    // The same name yields the same pointer, and that pointer stays valid while the browser lives,
    // since the string is held on the heap and entries are not removed.
    auto& interned = identifiers_[name];
    if (!interned)
        interned = std::make_unique<std::string>(name);
    return interned.get();
}

std::vector<std::string> FakeBrowser::member_names(NPObject* object)
{
    NPIdentifier* names = nullptr;
    uint32_t count = 0;
    std::vector<std::string> members;
    if (!object->_class->enumerate(object, &names, &count))
        return members;
    for (uint32_t i = 0; i < count; ++i)
        members.push_back(*static_cast<std::string*>(names[i]));
    // The array must come from the table's memalloc to match this free. The names it points to
    // belong to identifiers_ and stay.
    mem_free(names);
    return members;
}

bool FakeBrowser::has_method(NPObject* object, const std::string& name)
{
    return object->_class->hasMethod(object, identifier(name));
}

bool FakeBrowser::has_property(NPObject* object, const std::string& name)
{
    return object->_class->hasProperty(object, identifier(name));
}

bool FakeBrowser::call(NPObject* object, const std::string& name, const std::vector<NPVariant>& args,
                       NPVariant& result)
{
    // Blanked so that a failed call leaves no earlier value to be read. An old value is not
    // released here, so the caller does that first.
    result = NPVariant{};
    return object->_class->invoke(object, identifier(name), args.data(), static_cast<uint32_t>(args.size()), &result);
}

bool FakeBrowser::get(NPObject* object, const std::string& name, NPVariant& result)
{
    result = NPVariant{};
    return object->_class->getProperty(object, identifier(name), &result);
}

bool FakeBrowser::set(NPObject* object, const std::string& name, const NPVariant& value)
{
    return object->_class->setProperty(object, identifier(name), &value);
}

void FakeBrowser::release(NPObject* object)
{
    release_object(object);
}

void FakeBrowser::release_value(NPVariant& value)
{
    release_variant_value(&value);
}

NPVariant FakeBrowser::text(const char* value)
{
    NPVariant variant{};
    variant.type = NPVariantType::String;
    // Borrows the caller's characters without copying, so they must outlive the variant, and it
    // must not go to release_value, which would free them. The length leaves out the terminator:
    // "log" gives 3.
    variant.value.stringValue = NPString{value, static_cast<uint32_t>(std::strlen(value))};
    return variant;
}

NPVariant FakeBrowser::number(int32_t value)
{
    NPVariant variant{};
    variant.type = NPVariantType::Int32;
    variant.value.intValue = value;
    return variant;
}

NPVariant FakeBrowser::object(NPObject* value)
{
    NPVariant variant{};
    variant.type = NPVariantType::Object;
    // Takes no reference of its own; whoever needs one retains the object first, as get_property
    // does.
    variant.value.objectValue = value;
    return variant;
}

std::string FakeBrowser::text_of(const NPVariant& value)
{
    if (value.type != NPVariantType::String)
        return "<not a text>";
    return std::string(value.value.stringValue.UTF8Characters, value.value.stringValue.UTF8Length);
}

void FakeBrowser::unexpected_call()
{
    std::fputs("the plug-in called a browser function it does not use\n", stderr);
    std::abort();
}

NPError FakeBrowser::get_value(NPP, NPNVariable variable, void* value)
{
    // Only the window can be asked for. It is returned with an added reference that the module
    // must release.
    if (variable != NPNVWindowNPObject || value == nullptr)
        return NPERR_INVALID_PARAM_ERROR;
    *static_cast<NPObject**>(value) = retain_object(&current().window_);
    return NPERR_NO_ERROR;
}

void* FakeBrowser::mem_alloc(uint32_t size)
{
    return std::malloc(size);
}

void FakeBrowser::mem_free(void* memory)
{
    std::free(memory);
}

NPObject* FakeBrowser::create_object(NPP npp, NPClass* object_class)
{
    NPObject* object = object_class->allocate ? object_class->allocate(npp, object_class)
                                              : static_cast<NPObject*>(std::calloc(1, sizeof(NPObject)));
    if (object == nullptr)
        return nullptr;
    // Set after allocate returns, so whatever the class's own allocator stored in these two fields
    // is replaced.
    object->_class = object_class;
    object->referenceCount = 1;
    current().plugin_objects_.insert(object);
    return object;
}

NPObject* FakeBrowser::retain_object(NPObject* object)
{
    ++object->referenceCount;
    return object;
}

void FakeBrowser::release_object(NPObject* object)
{
    // A new plug-in object starts at 1, so one retain needs two releases before it goes on to be
    // freed.
    if (object == nullptr || --object->referenceCount > 0)
        return;
    if (current().plugin_objects_.erase(object) == 0)
        return;  // one of the page's own objects: the page keeps it
    // Mirrors create_object: a class that supplies allocate needs a matching deallocate, or its
    // memory goes to free.
    if (object->_class->deallocate)
        object->_class->deallocate(object);
    else
        std::free(object);
}

NPIdentifier FakeBrowser::get_string_identifier(const char* name)
{
    return current().identifier(name);
}

bool FakeBrowser::identifier_is_string(NPIdentifier identifier)
{
    // Searches by address without reading through the identifier, so an unknown pointer simply
    // gives false.
    for (const auto& [name, interned] : current().identifiers_)
        if (interned.get() == identifier)
            return true;
    return false;
}

char* FakeBrowser::utf8_from_identifier(NPIdentifier identifier)
{
    const auto* name = static_cast<const std::string*>(identifier);
    // One byte more than the name for the terminator, so "console" takes 8. The caller owns the
    // copy and gives it back through memfree.
    auto* copy = static_cast<char*>(mem_alloc(static_cast<uint32_t>(name->size() + 1)));
    std::memcpy(copy, name->c_str(), name->size() + 1);
    return copy;
}

bool FakeBrowser::get_property(NPP, NPObject* object, NPIdentifier name, NPVariant* result)
{
    FakeBrowser& browser = current();
    // The constructor gives the window no class, so it is answered here and not through _class.
    if (object == &browser.window_) {
        if (!browser.page_has_console_ || name != browser.identifier("console"))
            return false;
        *result = FakeBrowser::object(retain_object(&browser.console_));
        return true;
    }
    return object->_class->getProperty(object, name, result);
}

bool FakeBrowser::invoke(NPP, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count,
                         NPVariant* result)
{
    FakeBrowser& browser = current();
    if (object == &browser.console_) {
        if (name != browser.identifier("log") || count != 1)
            return false;
        // A single argument that is not a string is still recorded, as "<not a text>".
        browser.console_lines_.push_back(text_of(args[0]));
        *result = NPVariant{};
        return true;
    }
    return object->_class->invoke(object, name, args, count, result);
}

void FakeBrowser::release_variant_value(NPVariant* value)
{
    // Strings are freed with mem_free, so they must have been allocated through memalloc; an
    // object loses one reference and may live on.
    if (value->type == NPVariantType::String)
        mem_free(const_cast<char*>(value->value.stringValue.UTF8Characters));
    else if (value->type == NPVariantType::Object)
        release_object(value->value.objectValue);
    *value = NPVariant{};
}
