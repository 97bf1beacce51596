/*
 * Routes the kit's events for one plug-in instance to a handler by their runtime type, and makes
 * the object that page scripts talk to. A handler's result goes back through handle_event
 * unchanged: mouse and window events return false, and only a refresh returns true. Mouse events
 * leave their coordinates in the host's log on the way.
 */
#include "korvane_plugin.h"

#include <string>

#include "fb_test_plugin_api.h"
#include "plugin_kit/kit_log.h"

void KorvanePlugin::static_initialize()
{
    FB::log_info("StaticInit", "Static Initialize");
}

void KorvanePlugin::static_deinitialize()
{
    FB::log_info("StaticInit", "Static Deinitialize");
}

KorvanePlugin::~KorvanePlugin()
{
    // Scripts on the page may still hold the scripting object; they find it released.
    release_root_js_api();
    m_host->free_retained_objects();
}

bool KorvanePlugin::handle_event(FB::PluginEvent& event, FB::PluginEventSource& source)
{
    // Null for any other kind of source, so the handlers can take the window by reference.
    auto* window = dynamic_cast<FB::PluginWindow*>(&source);
    if (window == nullptr)
        return false;
    // A cast also matches types derived from its target, so an event class derived from one tested
    // here must be tested before it.
    if (auto* mouse_down = dynamic_cast<FB::MouseDownEvent*>(&event))
        return on_mouse_down(*mouse_down, *window);
    if (auto* mouse_up = dynamic_cast<FB::MouseUpEvent*>(&event))
        return on_mouse_up(*mouse_up, *window);
    if (auto* mouse_move = dynamic_cast<FB::MouseMoveEvent*>(&event))
        return on_mouse_move(*mouse_move, *window);
    if (auto* attached = dynamic_cast<FB::AttachedEvent*>(&event))
        return on_window_attached(*attached, *window);
    if (auto* detached = dynamic_cast<FB::DetachedEvent*>(&event))
        return on_window_detached(*detached, *window);
    if (auto* refresh = dynamic_cast<FB::RefreshEvent*>(&event))
        return on_refresh(*refresh, *window);
    return false;
}

bool KorvanePlugin::on_mouse_down(FB::MouseDownEvent& event, FB::PluginWindow&)
{
    return log_mouse("Mouse down", event);
}

bool KorvanePlugin::on_mouse_up(FB::MouseUpEvent& event, FB::PluginWindow&)
{
    return log_mouse("Mouse up", event);
}

bool KorvanePlugin::on_mouse_move(FB::MouseMoveEvent& event, FB::PluginWindow&)
{
    return log_mouse("Mouse move", event);
}

bool KorvanePlugin::on_window_attached(FB::AttachedEvent&, FB::PluginWindow&)
{
    return false;
}

bool KorvanePlugin::on_window_detached(FB::DetachedEvent&, FB::PluginWindow&)
{
    return false;
}

bool KorvanePlugin::on_refresh(FB::RefreshEvent&, FB::PluginWindow&)
{
    return true;  // the area stays empty: there is nothing to draw
}

// Each call makes a new object; KorvanePlugin itself keeps no pointer to it.
FB::JSAPIPtr KorvanePlugin::make_scripting_object()
{
    return std::make_shared<FBTestPluginAPI>();
}

bool KorvanePlugin::log_mouse(const char* what, const FB::MouseEvent& event)
{
    // A press at 12, 34 is written as "Mouse down at: 12, 34".
    m_host->html_log(std::string(what) + " at: " + std::to_string(event.m_x) + ", " + std::to_string(event.m_y));
    return false;
}
