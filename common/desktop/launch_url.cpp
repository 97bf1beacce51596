#include "desktop/launch_url.h"

#include <cctype>
#include <cstring>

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

// Splits a query at every "&" and each part at its first "="; decode tells whether keys and
// values are still encoded.
std::vector<LaunchUrl::Part> split_query(const std::string& query, bool decode)
{
    std::vector<LaunchUrl::Part> parts;
    size_t begin = 0;
    while (true) {
        const size_t end = query.find('&', begin);
        LaunchUrl::Part part;
        part.text = query.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const size_t equals = part.text.find('=');
        part.has_value = equals != std::string::npos;
        if (part.has_value) {
            part.key = part.text.substr(0, equals);
            part.value = part.text.substr(equals + 1);
            if (decode) {
                part.key = url_decode(part.key);
                part.value = url_decode(part.value);
            }
        }
        parts.push_back(std::move(part));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return parts;
}

bool begins_with_scheme(const std::string& text)
{
    return text.compare(0, std::string(kLaunchUrlScheme).size(), kLaunchUrlScheme) == 0;
}

// A part before the query that decodes to no more than a host, a port and a path (a "%" left
// after decoding means an escape inside an escape, which may hide anything).
bool is_plain_head(const std::string& decoded_head)
{
    return decoded_head.find_first_of("?&=%") == std::string::npos;
}

std::string length_only(const std::string& text)
{
    return "<" + std::to_string(text.size()) + " characters>";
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
    for (LaunchUrl::Part& part : split_query(query, true))
        if (part.has_value)
            parameters.emplace(std::move(part.key), std::move(part.value));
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

UrlQuery LaunchUrl::parameters() const
{
    UrlQuery parameters;
    for (const Part& part : parts)
        if (part.has_value)
            parameters.emplace(part.key, part.value);
    return parameters;
}

std::optional<LaunchUrl> split_launch_url(const std::string& text)
{
    LaunchUrl url;
    std::string query;
    bool query_encoded = true;
    size_t question = text.find('?');
    if (question != std::string::npos) {
        url.head = text.substr(0, question);
        url.decoded_head = url_decode(url.head);
        query = text.substr(question + 1);
    } else {
        const std::string decoded = url_decode(text);
        question = decoded.find('?');
        if (question == std::string::npos)
            return std::nullopt;
        url.head = url.decoded_head = decoded.substr(0, question);
        query = decoded.substr(question + 1);
        query_encoded = false;
    }
    if (!begins_with_scheme(url.decoded_head))
        return std::nullopt;
    url.parts = split_query(query, query_encoded);
    return url;
}

std::string mask_launch_url(const std::string& text)
{
    const std::optional<LaunchUrl> url = split_launch_url(text);
    if (!url)
        return length_only(text);

    std::string masked = is_plain_head(url->decoded_head)
                             ? url->head
                             : kLaunchUrlScheme + length_only(url->decoded_head.substr(std::strlen(kLaunchUrlScheme)));
    masked.push_back('?');
    bool first = true;
    for (const LaunchUrl::Part& part : url->parts) {
        if (!first)
            masked.push_back('&');
        first = false;
        if (!part.has_value)
            masked += part.text.empty() ? std::string() : length_only(part.text);
        else if (is_credential_key(part.key))
            masked.append(part.text, 0, part.text.find('=') + 1);
        else
            masked += part.text;
    }
    return masked;
}
