#pragma once
// The updater window as the program shell and the update run see it.

#include "Updater/event_update.h"


// A window as the display knows it (an X window id), so that questions can be owned by it;
// 0 for none.
using NativeWindowHandle = unsigned long;

class AbstractUpdaterWindow {
public:
    virtual ~AbstractUpdaterWindow() = default;
    // Any thread: the shown window, or 0 when it is not (or no longer) on a display.
    virtual NativeWindowHandle native_handle() const { return 0; }
    // Any thread (the update thread through the run's signal, the main thread once): shows the
    // event; the success event closes the window.
    virtual void on_update(const event_update& event) = 0;
};
