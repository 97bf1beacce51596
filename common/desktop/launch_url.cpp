#include "desktop/launch_url.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/hex.h"

namespace {

bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

std::string lower_case(const std::string& text)
{
    std::string lower;
    for (char c : text)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower;
}

// A key that names a credential in any spelling a reader could take for it: any letter case,
// and cut at a zero byte as a C string would be.
bool is_credential_key(const std::string& key)
{
    const std::string name = lower_case(key.substr(0, key.find('\0')));
    return name == "password" || name == "token";
}

// The keys the parser reads whose values the log may show, exactly as the parser spells them.
enum class KeyValue { Plain, Host };
std::optional<KeyValue> shown_key(const std::string& key)
{
    static const char* const kPlainKeys[] = {"port",  "username", "game", "session-id",   "uid",     "language",
                                             "gatid", "cid",      "api-type", "restart-flag", "device[]"};
    if (key == "host")
        return KeyValue::Host;
    for (const char* plain : kPlainKeys)
        if (key == plain)
            return KeyValue::Plain;
    return std::nullopt;
}

// Percent-decoding as url_decode does it, noting for every decoded byte, and for the end, where
// it came from in the text.
std::string decode_noting_origins(const std::string& text, std::vector<size_t>* origins)
{
    std::string decoded;
    decoded.reserve(text.size());
    size_t i = 0;
    for (; i < text.size(); ++i) {
        if (origins)
            origins->push_back(i);
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            if (origins)
                origins->pop_back();
            break;
        }
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (origins)
        origins->push_back(i);
    return decoded;
}

// Splits a query at every "&" and each part at its first "="; decode tells whether keys and
// values are still encoded. Value positions are offsets in the query.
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
            part.value_begin = begin + equals + 1;
            part.value_end = begin + part.text.size();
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

const size_t kSchemeLength = std::strlen(kLaunchUrlScheme);

// Where the scheme ends in the decoded head, or npos without the scheme. The parser takes only
// the exact scheme at the start; the log's reading also takes it in any letter case after
// blanks, so that a text the parser refuses is still masked as a launch URL.
size_t scheme_end(const std::string& decoded_head, SchemeReading reading)
{
    if (reading == SchemeReading::Parser)
        return decoded_head.compare(0, kSchemeLength, kLaunchUrlScheme) == 0 ? kSchemeLength : std::string::npos;
    const size_t start = decoded_head.find_first_not_of(" \t");
    if (start == std::string::npos || lower_case(decoded_head.substr(start, kSchemeLength)) != kLaunchUrlScheme)
        return std::string::npos;
    return start + kSchemeLength;
}

bool is_host_character(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// The scheme, then "host", "host:port" or "host:port/path" (host possibly empty), written
// plainly and nothing that could carry more: no user information, no escapes, no query or
// fragment.
bool is_plain_head(const std::string& head, size_t scheme_end)
{
    if (scheme_end != kSchemeLength || head.find_first_of(" \t%") != std::string::npos)
        return false;
    const std::string rest = head.substr(scheme_end);
    size_t at = 0;
    while (at < rest.size() && is_host_character(rest[at]))
        ++at;
    if (at < rest.size() && rest[at] == ':') {
        ++at;
        while (at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at])))
            ++at;
    }
    if (at < rest.size() && rest[at] != '/')
        return false;
    for (; at < rest.size(); ++at)
        if (!is_host_character(rest[at]) && rest[at] != '/' && rest[at] != '~')
            return false;
    return true;
}

// A key as written that is a name and nothing more: letters, digits, "-", "[", "]", each
// possibly as an escape, and escaped zero bytes (which a C string reader stops at).
bool is_plain_key(const std::string& raw)
{
    const auto name_byte = [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '[' || c == ']'; };
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            if (!name_byte(static_cast<unsigned char>(raw[i])))
                return false;
            continue;
        }
        const int high = i + 1 < raw.size() ? hex_value(raw[i + 1]) : -1;
        const int low = i + 2 < raw.size() ? hex_value(raw[i + 2]) : -1;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (high < 0 || low < 0 || (byte != 0 && !name_byte(byte)))
            return false;
        i += 2;
    }
    return true;
}

std::string length_only(const std::string& text)
{
    return "<" + std::to_string(text.size()) + " characters>";
}

}  // namespace

std::string url_decode(const std::string& text)
{
    return decode_noting_origins(text, nullptr);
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

std::optional<LaunchUrl> split_launch_url(const std::string& text, SchemeReading reading)
{
    LaunchUrl url;
    std::string query;
    bool query_encoded = true;
    // Where each byte of the query came from in the text.
    std::vector<size_t> origins;
    size_t question = text.find('?');
    if (question != std::string::npos) {
        url.head = text.substr(0, question);
        url.decoded_head = url_decode(url.head);
        query = text.substr(question + 1);
        for (size_t at = question + 1; at <= text.size(); ++at)
            origins.push_back(at);
    } else {
        std::vector<size_t> decoded_origins;
        const std::string decoded = decode_noting_origins(text, &decoded_origins);
        question = decoded.find('?');
        if (question == std::string::npos)
            return std::nullopt;
        url.head = url.decoded_head = decoded.substr(0, question);
        query = decoded.substr(question + 1);
        query_encoded = false;
        origins.assign(decoded_origins.begin() + static_cast<std::ptrdiff_t>(question + 1), decoded_origins.end());
    }
    url.scheme_end = scheme_end(url.decoded_head, reading);
    if (url.scheme_end == std::string::npos)
        return std::nullopt;
    url.parts = split_query(query, query_encoded);
    for (LaunchUrl::Part& part : url.parts) {
        part.value_begin = origins[part.value_begin];
        part.value_end = origins[part.value_end];
    }
    return url;
}

std::vector<std::pair<size_t, size_t>> launch_url_credentials(const std::string& text)
{
    std::vector<std::pair<size_t, size_t>> credentials;
    if (const std::optional<LaunchUrl> url = split_launch_url(text, SchemeReading::AnyCase))
        for (const LaunchUrl::Part& part : url->parts)
            if (part.has_value && is_credential_key(part.key) && part.value_end > part.value_begin)
                credentials.emplace_back(part.value_begin, part.value_end);
    return credentials;
}

bool is_host_name(const std::string& text)
{
    if (text.empty() || text.size() > kMaxHostNameLength || text.front() == '-')
        return false;
    // An IPv6 address in brackets.
    if (text.front() == '[')
        return text.size() > 2 && text.back() == ']' &&
               text.find_first_not_of("0123456789abcdefABCDEF:.", 1) == text.size() - 1;
    return std::all_of(text.begin(), text.end(), is_host_character);
}

bool is_plain_value(const std::string& text)
{
    if (!text.empty() && text.front() == '-')
        return false;  // it would read as an option, which may carry a secret
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::strchr("?&=%#", c) != nullptr)
            return false;
    }
    return text.find("://") == std::string::npos;
}

std::string loggable_host(const std::string& host)
{
    return is_host_name(host) ? host : mask_launch_url(host);
}

std::string loggable_value(const std::string& value)
{
    return is_plain_value(value) ? value : mask_launch_url(value);
}

std::string mask_launch_url(const std::string& text)
{
    const std::optional<LaunchUrl> url = split_launch_url(text, SchemeReading::AnyCase);
    if (!url)
        return length_only(text);

    std::string masked = is_plain_head(url->head, url->scheme_end)
                             ? url->head
                             : kLaunchUrlScheme + length_only(url->decoded_head.substr(url->scheme_end));
    masked.push_back('?');
    bool first = true;
    for (const LaunchUrl::Part& part : url->parts) {
        if (!first)
            masked.push_back('&');
        first = false;
        if (part.text.empty())
            continue;
        // The key and value as written are shown, so they are checked as written: a bad escape
        // ends the decoded text early, and what follows it must not slip through.
        const size_t equals = part.text.find('=');
        const std::string raw_key = part.has_value ? part.text.substr(0, equals) : std::string();
        const std::string raw_value = part.has_value ? part.text.substr(equals + 1) : std::string();
        const std::optional<KeyValue> shown = part.has_value ? shown_key(part.key) : std::nullopt;
        if (part.has_value && is_credential_key(part.key) && is_plain_key(raw_key)) {
            masked += raw_key + "=";
        } else if (shown && is_plain_key(raw_key)) {
            const bool value_shown = *shown == KeyValue::Host ? is_host_name(raw_value) : is_plain_value(raw_value);
            masked += raw_key + "=" + (value_shown ? raw_value : length_only(raw_value));
        } else {
            // A key the parser does not read, or a part without "=": it may hide anything.
            masked += length_only(part.text);
        }
    }
    return masked;
}
