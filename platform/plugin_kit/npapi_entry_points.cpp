// The module's plug-in entry points and the instance functions the browser calls through the
// table they hand out. The browser calls all of them on its plug-in thread.

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "plugin_kit/module.h"
#include "plugin_kit/np_api.h"
#include "plugin_kit/npapi_browser_host.h"
#include "plugin_kit/plugin_identity.h"
#include "plugin_kit/plugin_window.h"

namespace {

using FB::npapi::NpapiBrowserHost;

// The browser's functions, from NP_Initialize to NP_Shutdown. Each instance's host keeps its
// own copy, so an instance never depends on this one.
std::optional<NPNetscapeFuncs> browser_functions;

bool complete(const NPNetscapeFuncs& browser)
{
    return browser.getvalue && browser.memalloc && browser.memfree && browser.createobject && browser.retainobject &&
           browser.releaseobject && browser.getstringidentifier && browser.identifierisstring &&
           browser.utf8fromidentifier && browser.getproperty && browser.invoke && browser.releasevariantvalue;
}

// What the kit keeps for one instance, in the instance's pdata. The plug-in goes first, while
// its host and window are still there.
struct Instance {
    FB::ModuleUser user;
    std::shared_ptr<NpapiBrowserHost> host;
    std::unique_ptr<FB::PluginWindow> window;
    FB::PluginCorePtr plugin;
};

Instance* instance_of(NPP npp)
{
    return npp == nullptr ? nullptr : static_cast<Instance*>(npp->pdata);
}

int32_t clamped(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The browser gives a position and a size; their sum may pass the 32-bit range.
FB::Rect position_of(const NPWindow& window)
{
    return FB::Rect{window.x, window.y, clamped(int64_t{window.x} + window.width),
                    clamped(int64_t{window.y} + window.height)};
}

void detach_window(Instance& instance)
{
    if (!instance.window)
        return;
    FB::DetachedEvent detached;
    instance.plugin->handle_event(detached, *instance.window);
    instance.window.reset();
}

NPError new_instance(NPMIMEType mime_type, NPP npp, uint16_t, int16_t, char*[], char*[], void*)
{
    if (npp == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!browser_functions)
        return NPERR_GENERIC_ERROR;
    // No exception may pass into the browser's C code.
    try {
        const FB::FactoryBasePtr factory = FB::Module::initialized_factory();
        FB::PluginCorePtr plugin = factory ? factory->make_plugin(mime_type ? mime_type : "") : nullptr;
        if (!plugin)
            return NPERR_GENERIC_ERROR;
        auto instance = std::make_unique<Instance>();
        instance->host = std::make_shared<NpapiBrowserHost>(*browser_functions, npp);
        instance->plugin = std::move(plugin);
        instance->plugin->set_host(instance->host);
        Instance* owned_by_npp = instance.release();
        npp->pdata = owned_by_npp;
        owned_by_npp->plugin->on_ready();
        return NPERR_NO_ERROR;
    } catch (const std::bad_alloc&) {
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
}

NPError destroy_instance(NPP npp, void** save)
{
    if (save != nullptr)
        *save = nullptr;
    std::unique_ptr<Instance> instance(instance_of(npp));
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    npp->pdata = nullptr;
    detach_window(*instance);
    return NPERR_NO_ERROR;
}

NPError set_window(NPP npp, NPWindow* window)
{
    Instance* instance = instance_of(npp);
    if (instance == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (window == nullptr || window->window == nullptr) {
        detach_window(*instance);
        return NPERR_NO_ERROR;
    }
    if (instance->window) {
        instance->window->set_window_position(position_of(*window));
        return NPERR_NO_ERROR;
    }
    instance->window = std::make_unique<FB::PluginWindow>(position_of(*window));
    FB::AttachedEvent attached;
    instance->plugin->handle_event(attached, *instance->window);
    return NPERR_NO_ERROR;
}

// Events come from the plug-in's window; before it has one there is nothing to deliver.
int16_t handle_event(NPP npp, void* event)
{
    Instance* instance = instance_of(npp);
    if (instance == nullptr || event == nullptr || !instance->window)
        return 0;
    const auto& browser_event = *static_cast<const NPEvent*>(event);
    auto deliver = [&](FB::PluginEvent&& kit_event) {
        return instance->plugin->handle_event(kit_event, *instance->window) ? int16_t{1} : int16_t{0};
    };
    switch (browser_event.type) {
    case NPEventMouseDown:
        return deliver(FB::MouseDownEvent(browser_event.x, browser_event.y));
    case NPEventMouseUp:
        return deliver(FB::MouseUpEvent(browser_event.x, browser_event.y));
    case NPEventMouseMove:
        return deliver(FB::MouseMoveEvent(browser_event.x, browser_event.y));
    case NPEventPaint:
        return deliver(FB::RefreshEvent());
    }
    return 0;
}

NPError get_instance_value(NPP npp, NPPVariable variable, void* value)
{
    if (variable != NPPVpluginScriptableNPObject)
        return NP_GetValue(nullptr, variable, value);
    Instance* instance = instance_of(npp);
    if (instance == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (value == nullptr)
        return NPERR_INVALID_PARAM_ERROR;
    NPObject* object = instance->host->script_object_for(instance->plugin->root_js_api());
    if (object == nullptr)
        return NPERR_OUT_OF_MEMORY_ERROR;
    *static_cast<NPObject**>(value) = object;
    return NPERR_NO_ERROR;
}

}  // namespace

extern "C" {

NPError NP_GetEntryPoints(NPPluginFuncs* plugin_functions)
{
    // Only the slots the browser's table has room for are written; its size stays the browser's.
    if (plugin_functions == nullptr || plugin_functions->size < kNPPluginFuncsNeeded)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    plugin_functions->version = NP_VERSION;
    plugin_functions->newp = new_instance;
    plugin_functions->destroy = destroy_instance;
    plugin_functions->setwindow = set_window;
    plugin_functions->event = handle_event;
    plugin_functions->getvalue = get_instance_value;
    return NPERR_NO_ERROR;
}

NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin_functions)
{
    if (browser == nullptr || browser->size < kNPNetscapeFuncsNeeded || !complete(*browser))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    if (plugin_functions != nullptr) {
        const NPError filled = NP_GetEntryPoints(plugin_functions);
        if (filled != NPERR_NO_ERROR)
            return filled;
    }
    // A browser's table may be shorter than ours: only the part it has is copied, the rest of
    // the slots (which the kit never calls) stay empty.
    NPNetscapeFuncs copy{};
    std::memcpy(&copy, browser, std::min<size_t>(browser->size, sizeof copy));
    browser_functions = copy;
    return FB::Module::initialized_factory() ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

NPError NP_Shutdown()
{
    FB::Module::deinitialize();
    browser_functions.reset();
    return NPERR_NO_ERROR;
}

const char* NP_GetMIMEDescription()
{
    static const std::string description = [] {
        const FB::PluginIdentity& identity = get_plugin_identity();
        return std::string(identity.mime_type) + ":" + identity.mime_extensions + ":" + identity.description;
    }();
    return description.c_str();
}

NPError NP_GetValue(void*, NPPVariable variable, void* value)
{
    if (value == nullptr)
        return NPERR_INVALID_PARAM_ERROR;
    const FB::PluginIdentity& identity = get_plugin_identity();
    switch (variable) {
    case NPPVpluginNameString:
        *static_cast<const char**>(value) = identity.plugin_name;
        return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = identity.description;
        return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject:
        break;
    }
    return NPERR_INVALID_PARAM_ERROR;
}

}  // extern "C"
