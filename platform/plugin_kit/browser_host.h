#pragma once
// What a plug-in may ask of the browser that shows it. This base stands for a host that gives
// the plug-in nothing (no page console, no script objects to hold); a browser's own host
// overrides what it offers. Browser thread only.

#include <memory>
#include <string>

namespace FB {

class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    // Writes the text as one line to the page's script console; a page without one gets
    // nothing.
    virtual void html_log(const std::string& text) { (void)text; }
    // Lets go of the script objects that the host still holds for the page on the plug-in's
    // behalf; they answer the page's scripts as released objects from then on.
    virtual void free_retained_objects() {}
};

using BrowserHostPtr = std::shared_ptr<BrowserHost>;

}  // namespace FB
