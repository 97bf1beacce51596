#pragma once

#include <cstdint>

// The icon of a notification strip; any other value shows the strip without an icon.
enum NotifyIconType : int32_t {
    NOTIFY_ICON_NONE = -1,
    NOTIFY_ICON_KEYBOARD = 0,
    NOTIFY_ICON_MOUSE = 1,
    NOTIFY_ICON_EXCLAMATION = 2,
};
