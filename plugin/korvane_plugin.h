#pragma once
// One instance of the plug-in on a page. It draws nothing and handles no input: its presence
// is what tells the service's page that the client is installed. Mouse events are only
// written to the page's console and left to the browser. Browser thread only.

#include "plugin_kit/plugin_core.h"
#include "plugin_kit/plugin_window.h"

class KorvanePlugin : public FB::PluginCore {
public:
    // Module-wide set-up and tear-down, called by the factory.
    static void static_initialize();
    static void static_deinitialize();

    ~KorvanePlugin() override;

    // The event map: the first handler whose event kind matches answers; events from a source
    // other than the plug-in window, and other kinds, are not handled.
    bool handle_event(FB::PluginEvent& event, FB::PluginEventSource& source) override;

    virtual bool on_mouse_down(FB::MouseDownEvent& event, FB::PluginWindow& window);
    virtual bool on_mouse_up(FB::MouseUpEvent& event, FB::PluginWindow& window);
    virtual bool on_mouse_move(FB::MouseMoveEvent& event, FB::PluginWindow& window);
    virtual bool on_window_attached(FB::AttachedEvent& event, FB::PluginWindow& window);
    virtual bool on_window_detached(FB::DetachedEvent& event, FB::PluginWindow& window);
    virtual bool on_refresh(FB::RefreshEvent& event, FB::PluginWindow& window);

protected:
    FB::JSAPIPtr make_scripting_object() override;

private:
    // Writes "<what> at: x, y" to the page's console; false, so the browser handles the event.
    bool log_mouse(const char* what, const FB::MouseEvent& event);
};
