#pragma once
// Addresses that peers or the command line hand us to open in the user's browser. Only web
// pages are opened: another scheme (file:, a custom protocol handler) could start a program on
// the user's machine. The scheme is matched in any letter case and must be followed by more.

#include <cctype>
#include <string>

inline bool is_web_url(const std::string& url)
{
    auto has_scheme = [&url](const char* scheme) {
        std::size_t i = 0;
        for (; scheme[i] != '\0'; ++i) {
            if (i >= url.size() ||
                std::tolower(static_cast<unsigned char>(url[i])) != static_cast<unsigned char>(scheme[i]))
                return false;
        }
        return url.size() > i;
    };
    return has_scheme("http://") || has_scheme("https://");
}
