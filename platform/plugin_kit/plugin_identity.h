#pragma once
// The module's identity, which the entry points and the registration publish. Supplied by the
// plug-in; constant, so any thread may read it.

#include <string>
#include <vector>

#include "plugin_kit/registrar.h"

namespace FB {

struct PluginIdentity {
    const char* plugin_name;      // the browser's name for the module
    const char* description;
    const char* mime_type;        // the one MIME type the module serves
    const char* mime_extensions;  // file extensions of the type, joined by ','
    const char* clsid;            // the ActiveX class id, "{...}"
};

}  // namespace FB

const FB::PluginIdentity& get_plugin_identity();
// The keys the module writes on registration and removes on unregistration, for the module
// file at module_path.
std::vector<FB::RegistryScriptKey> get_registration_script(const std::string& module_path);
