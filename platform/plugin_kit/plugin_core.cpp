/*
 * Supplies an instance's host and root scripting object: set_host ignores null and keeps the
 * earlier host, and root_js_api after a release makes a new object.
 */
#include "plugin_kit/plugin_core.h"

namespace FB {

PluginCore::PluginCore() : m_host(std::make_shared<BrowserHost>()) {}

void PluginCore::set_host(BrowserHostPtr host)
{
    if (host)
        m_host = std::move(host);
}

JSAPIPtr PluginCore::root_js_api()
{
    if (!root_api_)
        root_api_ = make_scripting_object();
    return root_api_;
}

void PluginCore::release_root_js_api()
{
    if (root_api_)
        root_api_->invalidate();
    root_api_.reset();
}

}  // namespace FB
