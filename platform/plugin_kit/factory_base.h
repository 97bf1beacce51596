#pragma once
// The plug-in's factory, through which every entry point of the module reaches the plug-in's
// classes.

#include <memory>
#include <string>

#include "plugin_kit/plugin_core.h"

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

}  // namespace FB

// Supplied by the plug-in: the process-wide factory, made on the first call and kept until the
// module is unloaded.
FB::FactoryBasePtr get_factory_instance();
