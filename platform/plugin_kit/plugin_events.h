#pragma once
// The events the kit delivers to a plug-in, their sources and the sink that receives them.
// Browser thread only.

#include <cstdint>

namespace FB {

class PluginEvent {
public:
    virtual ~PluginEvent() = default;
};

// Mouse positions are in the plug-in's area, as the browser gives them.
class MouseEvent : public PluginEvent {
public:
    MouseEvent(int32_t x, int32_t y) : m_x(x), m_y(y) {}
    int32_t m_x;
    int32_t m_y;
};

class MouseDownEvent : public MouseEvent {
    using MouseEvent::MouseEvent;
};
class MouseUpEvent : public MouseEvent {
    using MouseEvent::MouseEvent;
};
class MouseMoveEvent : public MouseEvent {
    using MouseEvent::MouseEvent;
};
// The browser gave the plug-in its window, or took it away.
class AttachedEvent : public PluginEvent {};
class DetachedEvent : public PluginEvent {};
// The plug-in's area needs drawing.
class RefreshEvent : public PluginEvent {};

// Whatever an event comes from (the plug-in window is one).
class PluginEventSource {
public:
    virtual ~PluginEventSource() = default;
};

class PluginEventSink {
public:
    virtual ~PluginEventSink() = default;
    // True when the event was handled; false lets the browser go on with its own handling.
    virtual bool handle_event(PluginEvent& event, PluginEventSource& source) = 0;
};

}  // namespace FB
