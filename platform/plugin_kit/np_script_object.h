#pragma once
// The browser's face of a scripting object: an NPObject whose class forwards the page's
// calls to a JSAPI. The browser makes and frees it (through the class's allocate and
// deallocate); it may outlive the instance that made it, so it keeps its own copy of the
// browser's functions. Browser thread only.

#include "plugin_kit/js_api.h"
#include "plugin_kit/np_api.h"

namespace FB::npapi {

struct ScriptObject : NPObject {
    NPNetscapeFuncs browser{};
    JSAPIPtr api;  // null once the host has let go of it: every call then fails
};

// A new object with one reference (the caller's); null when the browser cannot make one.
ScriptObject* create_script_object(const NPNetscapeFuncs& browser, NPP npp, JSAPIPtr api);

}  // namespace FB::npapi
