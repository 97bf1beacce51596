#pragma once
// The host of an instance in a browser that loads the module through its plug-in entry
// points: the page's console and the scripting objects handed to the page. Browser thread
// only.

#include <map>

#include "plugin_kit/browser_host.h"
#include "plugin_kit/np_api.h"
#include "plugin_kit/np_script_object.h"

namespace FB::npapi {

class NpapiBrowserHost final : public BrowserHost {
public:
    NpapiBrowserHost(const NPNetscapeFuncs& browser, NPP npp) : browser_(browser), npp_(npp) {}
    ~NpapiBrowserHost() override;
    NpapiBrowserHost(const NpapiBrowserHost&) = delete;
    NpapiBrowserHost& operator=(const NpapiBrowserHost&) = delete;

    // Calls the page's console.log with the text; nothing when the page has no console.
    void html_log(const std::string& text) override;
    void free_retained_objects() override;

    // The browser object of the scripting object, the same for every request, with one
    // reference for the caller; null when the browser cannot make it.
    NPObject* script_object_for(const JSAPIPtr& api);

private:

    NPNetscapeFuncs browser_;
    NPP npp_;
    // The objects made for the page, each holding one reference of ours until freed.
    std::map<const JSAPI*, ScriptObject*> retained_;
};

}  // namespace FB::npapi
