#pragma once
// The plug-in module loaded as a browser loads it: by its file with dlopen, its entry points
// by name. dlclose when the object goes, so every test also unloads the module.

#include <string>

#include "plugin_kit/com_api.h"
#include "plugin_kit/np_api.h"

class PluginModule {
public:
    PluginModule();
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    static std::string path() { return KR_PLUGIN_MODULE_PATH; }

    decltype(&NP_GetEntryPoints) np_get_entry_points = nullptr;
    decltype(&NP_Initialize) np_initialize = nullptr;
    decltype(&NP_Shutdown) np_shutdown = nullptr;
    decltype(&NP_GetMIMEDescription) np_get_mime_description = nullptr;
    decltype(&NP_GetValue) np_get_value = nullptr;
    decltype(&DllGetClassObject) dll_get_class_object = nullptr;
    decltype(&DllCanUnloadNow) dll_can_unload_now = nullptr;
    decltype(&DllRegisterServer) dll_register_server = nullptr;
    decltype(&DllUnregisterServer) dll_unregister_server = nullptr;
    decltype(&DllInstall) dll_install = nullptr;

private:
    template <class Function>
    void find(Function& entry, const char* name);

    void* handle_ = nullptr;
};
