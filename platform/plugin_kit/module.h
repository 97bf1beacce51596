#pragma once
// The module's life: the factory with its module-wide set-up, and the count of what keeps the
// module loaded (plug-in instances, class objects, server locks). Any thread: the ActiveX
// entry points may be called from any thread of the browser.

#include "plugin_kit/factory_base.h"

namespace FB {

class Module {
public:
    // The process-wide factory; its global_initialize has run.
    static FactoryBasePtr initialized_factory();
    // Runs global_deinitialize when global_initialize ran (also at unload when nobody did).
    static void deinitialize();

    static void add_user();
    static void remove_user();
    // A client's server locks; an unlock without a lock is ignored, so that it cannot hide a
    // live object.
    static void lock_server();
    static void unlock_server();
    // True while a user or a server lock remains.
    static bool in_use();
};

// Counts one user of the module for its own life.
class ModuleUser {
public:
    ModuleUser() { Module::add_user(); }
    ~ModuleUser() { Module::remove_user(); }
    ModuleUser(const ModuleUser&) = delete;
    ModuleUser& operator=(const ModuleUser&) = delete;
};

}  // namespace FB
