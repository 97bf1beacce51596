#pragma once
// The base of a plug-in instance: the host it runs in, its root scripting object and the
// events it receives. The kit makes one per instance through the factory. Browser thread
// only.

#include <memory>

#include "plugin_kit/browser_host.h"
#include "plugin_kit/js_api.h"
#include "plugin_kit/plugin_events.h"

namespace FB {

class PluginCore : public PluginEventSink {
public:
    PluginCore();
    PluginCore(const PluginCore&) = delete;
    PluginCore& operator=(const PluginCore&) = delete;

    // Set by the kit before the instance is ready; until then a host that offers nothing.
    void set_host(BrowserHostPtr host);
    const BrowserHostPtr& host() const { return m_host; }

    // Called by the kit once the instance is set up.
    virtual void on_ready() {}
    virtual bool is_windowless() const { return false; }
    // The object a page's script gets for the instance, made on first use.
    JSAPIPtr root_js_api();

protected:
    virtual JSAPIPtr make_scripting_object() = 0;
    // Drops the root scripting object and marks it released, for scripts that still hold it.
    void release_root_js_api();

    BrowserHostPtr m_host;

private:
    JSAPIPtr root_api_;
};

using PluginCorePtr = std::shared_ptr<PluginCore>;

}  // namespace FB
