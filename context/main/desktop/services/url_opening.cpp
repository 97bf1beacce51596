#include "url_opening.h"

#include <strings.h>

#include <algorithm>

#include "logger/logger.h"

namespace desktop {

namespace {

constexpr const char* kDesktopOpener = "/usr/bin/xdg-open";
constexpr const char* kMailPrefix = "mailto:";
constexpr const char* kWebPrefixes[] = {"http://", "https://"};
// How much of a refused address's scheme the log shows.
constexpr size_t kLoggedSchemeLength = 16;

bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool is_web_address(const std::string& text)
{
    for (const char* prefix : kWebPrefixes) {
        const size_t length = std::char_traits<char>::length(prefix);
        if (text.size() > length && ::strncasecmp(text.c_str(), prefix, length) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::string EscapeUrl(const std::string& text)
{
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x21 && byte <= 0x7E) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHexDigits[byte >> 4];
            escaped += kHexDigits[byte & 0x0F];
        }
    }
    return escaped;
}

bool OpenUrl(const std::string& text, AbstractProgramStarter& starter)
{
    const bool is_mail = starts_with(text, kMailPrefix);
    const std::string address = is_mail ? text : EscapeUrl(text);
    if (!is_mail && !is_web_address(address)) {
        // The rest may hold credentials: only the beginning of the scheme is logged.
        const std::string scheme = address.substr(0, std::min(address.find(':'), kLoggedSchemeLength));
        KR_LOG(KR_LOG_ERROR, "Refused to open an address of scheme [%s]: only http, https and mailto are opened",
               scheme.c_str());
        return false;
    }
    return starter.start(kDesktopOpener, {address}, std::string()) > 0;
}

}  // namespace desktop
