#pragma once
// The kit's diagnostic log. Plug-ins are built with it off: a browser gives a plug-in no
// console of its own, and what a page should see goes through BrowserHost::html_log.

namespace FB {

inline void log_info(const char* category, const char* message)
{
    (void)category;
    (void)message;
}

}  // namespace FB
