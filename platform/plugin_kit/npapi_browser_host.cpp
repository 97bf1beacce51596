/*
 * Writes to the page's console and hands out one browser object for each JSAPI. References
 * obtained from the browser are given back here, except those passed on to a caller. The map keeps
 * its own reference to each object until free_retained_objects, which the destructor also runs.
 */
#include "plugin_kit/npapi_browser_host.h"

#include <limits>

#include "plugin_kit/np_variant.h"

namespace FB::npapi {

NpapiBrowserHost::~NpapiBrowserHost()
{
    free_retained_objects();
}

void NpapiBrowserHost::html_log(const std::string& text)
{
    // borrowed_text narrows the length to 32 bits, so 4294967296 would become 0; texts this long
    // are dropped.
    if (text.size() >= std::numeric_limits<uint32_t>::max())
        return;
    NPObject* window = nullptr;
    if (browser_.getvalue(npp_, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || window == nullptr)
        return;
    NPVariant console{};
    if (browser_.getproperty(npp_, window, browser_.getstringidentifier("console"), &console)) {
        if (console.type == NPVariantType::Object && console.value.objectValue != nullptr) {
            const NPVariant line = borrowed_text(text);
            NPVariant ignored{};
            if (browser_.invoke(npp_, console.value.objectValue, browser_.getstringidentifier("log"), &line, 1,
                                &ignored))
                browser_.releasevariantvalue(&ignored);
        }
        browser_.releasevariantvalue(&console);
    }
    browser_.releaseobject(window);
}

void NpapiBrowserHost::free_retained_objects()
{
    for (auto& [api, object] : retained_) {
        // The page may hold the object longer; from now on it answers as released.
        object->api.reset();
        // Has to follow the reset, since dropping the last reference frees the object.
        browser_.releaseobject(object);
    }
    retained_.clear();
}

NPObject* NpapiBrowserHost::script_object_for(const JSAPIPtr& api)
{
    if (!api)
        return nullptr;
    // The address is a sound key because the stored object shares ownership of the JSAPI, so no
    // other one can take that address while the entry exists.
    auto found = retained_.find(api.get());
    if (found == retained_.end()) {
        ScriptObject* object = create_script_object(browser_, npp_, api);
        if (object == nullptr)
            return nullptr;
        found = retained_.emplace(api.get(), object).first;
    }
    // The creation reference stays with the map and this one is the caller's, so a new object
    // leaves with two.
    return browser_.retainobject(found->second);
}

}  // namespace FB::npapi
