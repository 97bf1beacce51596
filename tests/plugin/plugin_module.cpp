/*
 * Loads the plug-in's shared library and looks up its exported entry points by name. Construction
 * either finds them all or throws, so the pointers need no null checks afterwards. They hold good
 * only until the destructor closes the library.
 */
#include "plugin_module.h"

#include <dlfcn.h>

#include <stdexcept>

PluginModule::PluginModule()
{
    // RTLD_NOW makes an unresolved symbol fail at load instead of at a later call.
    handle_ = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        throw std::runtime_error(std::string("cannot load the plug-in module: ") + dlerror());
    find(np_get_entry_points, "NP_GetEntryPoints");
    find(np_initialize, "NP_Initialize");
    find(np_shutdown, "NP_Shutdown");
    find(np_get_mime_description, "NP_GetMIMEDescription");
    find(np_get_value, "NP_GetValue");
    find(dll_get_class_object, "DllGetClassObject");
    find(dll_can_unload_now, "DllCanUnloadNow");
    find(dll_register_server, "DllRegisterServer");
    find(dll_unregister_server, "DllUnregisterServer");
    find(dll_install, "DllInstall");
}

PluginModule::~PluginModule()
{
    dlclose(handle_);
}

template <class Function>
void PluginModule::find(Function& entry, const char* name)
{
    entry = reinterpret_cast<Function>(dlsym(handle_, name));
    if (entry == nullptr) {
        // Closed here because find runs inside the constructor, and after its throw the destructor
        // will not run.
        dlclose(handle_);
        throw std::runtime_error(std::string("the plug-in module lacks ") + name);
    }
}
