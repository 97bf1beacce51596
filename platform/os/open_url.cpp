#include "os/open_url.h"

#include <strings.h>

#include "os/process.h"

namespace kr_os {

namespace {

constexpr const char* kDesktopOpener = "/usr/bin/xdg-open";

bool starts_with_ignoring_case(const std::string& text, const char* prefix)
{
    const size_t length = std::char_traits<char>::length(prefix);
    return text.size() > length && ::strncasecmp(text.c_str(), prefix, length) == 0;
}

}  // namespace

bool is_openable_url(const std::string& url)
{
    // A control byte could end the argument early in a program that re-parses it.
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return starts_with_ignoring_case(url, "http://") || starts_with_ignoring_case(url, "https://") ||
           starts_with_ignoring_case(url, "mailto:");
}

bool open_url(const std::string& url)
{
    return is_openable_url(url) && start_detached(kDesktopOpener, {url}) > 0;
}

}  // namespace kr_os
