// Feeds arbitrary Origin header values to the launch listener's origin check, as a listener for
// the service's site would run it on a connecting page. Only the site itself may pass: checked
// against an independent reading of the header (lower case, the path dropped, the default or an
// empty port allowed), so that no spelling of a foreign origin gets through.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "websocket/websocket_server.h"

namespace {

// The site's origin as configured (with a path, as the settings hold it).
constexpr const char* kSite = "https://korvane.example/play";

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_the_site(const std::string& origin)
{
    const std::string text = lower(origin);
    const size_t scheme = text.find("://");
    const std::string head = scheme == std::string::npos ? text : text.substr(0, text.find('/', scheme + 3));
    return head == "https://korvane.example" || head == "https://korvane.example:443" ||
           head == "https://korvane.example:";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One listener for the run: it holds a loopback port, and the check needs no connection.
    static const websocket_server listener(0, kSite);
    const std::string origin(reinterpret_cast<const char*>(data), size);
    if (listener.accepts_origin(origin) && !is_the_site(origin))
        std::abort();
    // Normalising only cuts and lower-cases: it never makes a text longer.
    if (kr_normalised_origin(origin).size() > origin.size())
        std::abort();
    return 0;
}
