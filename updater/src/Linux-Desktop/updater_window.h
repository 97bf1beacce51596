#pragma once
// The updater window as the program shell and the update run see it.

#include "Updater/event_update.h"

class AbstractUpdaterWindow {
public:
    virtual ~AbstractUpdaterWindow() = default;
    // Any thread (the update thread through the run's signal, the main thread once): shows the
    // event; the success event closes the window.
    virtual void on_update(const event_update& event) = 0;
};
