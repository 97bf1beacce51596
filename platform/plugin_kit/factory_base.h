#pragma once
// The plug-in's factory, through which every entry point of the module reaches the plug-in's
// classes, and the module identity that the entry points and the registration publish. Both
// are supplied by the plug-in.

#include <memory>
#include <string>
#include <vector>

#include "plugin_kit/plugin_core.h"
#include "plugin_kit/registrar.h"

namespace FB {

class FactoryBase {
public:
    virtual ~FactoryBase() = default;

    // A new instance for the MIME type the browser asks for.
    virtual PluginCorePtr make_plugin(const std::string& mime_type) = 0;
    // Module-wide set-up and tear-down: once before the first instance, once when the browser
    // shuts the module down (or when it is unloaded without that).
    virtual void global_initialize() {}
    virtual void global_deinitialize() {}
};

using FactoryBasePtr = std::shared_ptr<FactoryBase>;

struct PluginIdentity {
    const char* plugin_name;      // the browser's name for the module
    const char* description;
    const char* mime_type;        // the one MIME type the module serves
    const char* mime_extensions;  // file extensions of the type, joined by ','
    const char* clsid;            // the ActiveX class id, "{...}"
};

}  // namespace FB

// The process-wide factory, made on the first call and kept until the module is unloaded.
FB::FactoryBasePtr get_factory_instance();
const FB::PluginIdentity& get_plugin_identity();
// The keys the module writes on registration and removes on unregistration, for the module
// file at module_path.
std::vector<FB::RegistryScriptKey> get_registration_script(const std::string& module_path);
