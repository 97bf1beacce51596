/*
 * Hands the kit new KorvanePlugin instances and passes module set-up and tear-down on to that
 * class.
 */
#include "plugin_factory.h"

#include "korvane_plugin.h"

FB::PluginCorePtr PluginFactory::make_plugin(const std::string&)
{
    return std::make_shared<KorvanePlugin>();
}

void PluginFactory::global_initialize()
{
    KorvanePlugin::static_initialize();
}

void PluginFactory::global_deinitialize()
{
    KorvanePlugin::static_deinitialize();
}

FB::FactoryBasePtr get_factory_instance()
{
    // Made on the first call and shared by later ones.
    static const FB::FactoryBasePtr factory = std::make_shared<PluginFactory>();
    return factory;
}
