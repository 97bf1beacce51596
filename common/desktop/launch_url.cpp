#include "desktop/launch_url.h"

#include <cctype>

#include "common/hex.h"

namespace {

bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

bool is_credential_key(const std::string& key)
{
    std::string lower;
    for (char c : key)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower == "password" || lower == "token";
}

template <typename Visitor>
void for_each_query_part(const std::string& query, Visitor visit)
{
    size_t begin = 0;
    while (true) {
        const size_t end = query.find('&', begin);
        visit(query.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
}

}  // namespace

std::string url_decode(const std::string& text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            break;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded;
}

std::string url_encode(const std::string& text)
{
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            encoded.push_back(c);
        } else {
            char escape[3] = {'%'};
            hex_encode(&byte, 1, escape + 1, HexDigits::Upper);
            encoded.append(escape, sizeof escape);
        }
    }
    return encoded;
}

bool url_split(const std::string& url, std::string& host, std::string& port, std::string& query)
{
    const size_t question = url.find('?');
    if (question == std::string::npos || url.find('/') == std::string::npos)
        return false;
    const size_t scheme_end = url.find("://");
    const size_t authority_begin = scheme_end == std::string::npos || scheme_end > question ? 0 : scheme_end + 3;
    const size_t authority_end = url.find_first_of("/?", authority_begin);
    const std::string authority = url.substr(authority_begin, authority_end - authority_begin);
    const size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
    query = url.substr(question + 1);
    return true;
}

void url_query_parse(const std::string& query, UrlQuery& parameters)
{
    for_each_query_part(query, [&](const std::string& part) {
        const size_t equals = part.find('=');
        if (equals != std::string::npos)
            parameters.emplace(url_decode(part.substr(0, equals)), url_decode(part.substr(equals + 1)));
    });
}

int url_query_values(const std::string& key, const UrlQuery& parameters, std::list<std::string>& values)
{
    const auto range = parameters.equal_range(key);
    if (range.first == range.second)
        return 11;
    for (auto it = range.first; it != range.second; ++it)
        values.push_back(it->second);
    return 0;
}

std::string mask_launch_url(const std::string& url)
{
    const size_t question = url.find('?');
    // Without a "?" of its own the text is no launch URL, whatever it decodes to: a fully
    // encoded one still carries its credentials in the part that would be logged whole.
    if (question == std::string::npos ||
        url_decode(url.substr(0, question)).compare(0, std::string(kLaunchUrlScheme).size(), kLaunchUrlScheme) != 0)
        return "<" + std::to_string(url.size()) + " characters>";

    std::string masked = url.substr(0, question + 1);
    bool first = true;
    for_each_query_part(url.substr(question + 1), [&](const std::string& part) {
        if (!first)
            masked.push_back('&');
        first = false;
        const size_t equals = part.find('=');
        if (equals != std::string::npos && is_credential_key(url_decode(part.substr(0, equals))))
            masked.append(part, 0, equals + 1);
        else
            masked.append(part);
    });
    return masked;
}
