#pragma once
// Makes the plug-in's instances for the kit. Browser thread only.

#include "plugin_kit/factory_base.h"

class PluginFactory : public FB::FactoryBase {
public:
    // Every MIME type gets a KorvanePlugin: the module registers only its own.
    FB::PluginCorePtr make_plugin(const std::string& mime_type) override;
    void global_initialize() override;
    void global_deinitialize() override;
};
