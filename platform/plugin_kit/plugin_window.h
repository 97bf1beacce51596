#pragma once
// The plug-in's window in the page, as the browser last placed it. Browser thread only.

#include <cstdint>

#include "plugin_kit/plugin_events.h"

namespace FB {

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class PluginWindow : public PluginEventSource {
public:
    explicit PluginWindow(const Rect& position) : position_(position) {}

    Rect window_position() const { return position_; }
    void set_window_position(const Rect& position) { position_ = position; }

private:
    Rect position_;
};

}  // namespace FB
