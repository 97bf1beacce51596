/*
 * Decides whether an address may leave the client and hands it to the desktop's opener. OpenUrl
 * escapes anything that is not a mail address and checks the escaped text, so what was checked is
 * exactly what is passed on.
 */
#include "url_opening.h"

#include <algorithm>

#include "common/hex.h"
#include "common/web_url.h"
#include "logger/logger.h"

namespace desktop {

namespace {

constexpr const char* kDesktopOpener = "/usr/bin/xdg-open";
constexpr const char* kMailPrefix = "mailto:";
// How much of a refused address's scheme the log shows.
constexpr size_t kLoggedSchemeLength = 16;

bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

std::string EscapeUrl(const std::string& text)
{
    std::string escaped;
    // Worst case: every byte turns into three characters.
    escaped.reserve(text.size() * 3);
    for (const char c : text) {
        // A plain char may be signed, and bytes from 0x80 up would then compare as negative. "é"
        // in UTF-8 becomes "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x21 && byte <= 0x7E) {
            escaped += c;
        } else {
            char digits[2];
            hex_encode(&byte, 1, digits, HexDigits::Upper);
            escaped += '%';
            escaped.append(digits, sizeof digits);
        }
    }
    return escaped;
}

bool OpenUrl(const std::string& text, AbstractProgramStarter& starter)
{
    const bool is_mail = starts_with(text, kMailPrefix);
    const std::string address = is_mail ? text : EscapeUrl(text);
    if (!is_mail && !is_web_url(address)) {
        // The rest may hold credentials: only the beginning of the scheme is logged.
        const std::string scheme = address.substr(0, std::min(address.find(':'), kLoggedSchemeLength));
        // With no colon in the address, find gives npos and the limit of 16 characters applies.
        KR_LOG(KR_LOG_ERROR, "Refused to open an address of scheme [%s]: only http, https and mailto are opened",
               scheme.c_str());
        return false;
    }
    return starter.start(kDesktopOpener, {address}, std::string(), {}) > 0;
}

}  // namespace desktop
