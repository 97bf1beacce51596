#pragma once
// Pieces of the launch URL grammar "korvane://<ignored>?key=value&key=value...". The query is
// split at "&" and "=" before each key and value is percent-decoded, so an encoded "&", "="
// or "%" inside a value stays part of it. Stateless; any thread.

#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using UrlQuery = std::multimap<std::string, std::string>;

constexpr const char* kLaunchUrlScheme = "korvane://";
// The longest launch URL the start-up parser keeps, in characters.
constexpr size_t kLaunchUrlMaxLength = 8190;

// "%" and two hexadecimal digits (either case) become that byte; "+" stays "+". A "%" that is
// not followed by two hexadecimal digits ends the text there.
std::string url_decode(const std::string& text);

// Percent-encodes every byte but ASCII letters, digits and "-", "_", ".", "~".
std::string url_encode(const std::string& text);

// Splits a launch URL at its first "?" into the host and port of the part between the scheme
// and the first "/" and the raw query. False when the text has no "/" or no "?".
bool url_split(const std::string& url, std::string& host, std::string& port, std::string& query);

// Adds each "&"-separated part of the raw query that holds "=" as a decoded (key, value)
// pair, split at its first "="; parts without "=" are skipped.
void url_query_parse(const std::string& query, UrlQuery& parameters);

// Appends every value of the key: 0, or 11 when the key is absent.
int url_query_values(const std::string& key, const UrlQuery& parameters, std::list<std::string>& values);

// A launch text cut into the pieces the parser reads. split_launch_url is the one rule by which
// both the parser and the log mask cut it, so the mask always hides exactly what the parser
// takes for a credential:
// - a text with a "?" of its own is cut at its first raw "?"; the part before it is decoded
//   and must begin with the scheme, and the query is split at its raw "&" and "=" before each
//   key and value is decoded once (an encoded "&" or "=" stays inside its value);
// - a text without a raw "?" (a launch URL percent-encoded as a whole) is decoded once, then
//   cut at the first "?" and split the same way; its keys and values are not decoded again.
// So a bad "%" escape cuts only its own key or value in a raw query (the parameters after it
// still count), and the rest of the text in a text encoded as a whole.
struct LaunchUrl {
    struct Part {
        std::string text;   // the part as the split found it: still encoded in a raw query
        bool has_value;     // it holds "="; the parser skips parts without
        std::string key;    // decoded
        std::string value;  // decoded
        // Where the value lies, as written, in the text that was split: [value_begin, value_end).
        size_t value_begin = 0;
        size_t value_end = 0;
    };
    std::string head;          // the text before the query (scheme, host, port, path), as the split found it
    std::string decoded_head;  // the same, decoded
    size_t scheme_end = 0;     // where the scheme ends in decoded_head
    std::vector<Part> parts;

    // The parameters the parser reads: each part that holds "=".
    UrlQuery parameters() const;
};

// How the scheme is recognised: the parser takes exactly "korvane://" at the start; the log
// mask also takes it in any letter case after blanks, so a text the parser refuses for that is
// still masked as the launch URL it was meant to be.
enum class SchemeReading { Parser, AnyCase };

// Empty when the text is no launch URL: it does not begin with the scheme once decoded or has
// no "?".
std::optional<LaunchUrl> split_launch_url(const std::string& text, SchemeReading reading = SchemeReading::Parser);

// The launch URL fit for the log, cut by split_launch_url (any-case scheme): only what cannot
// carry a credential is shown. The values of credential keys ("password", "token", decoded, any
// letter case, cut at a zero byte) are left out; the keys the parser reads show their values
// when those are plain (a host key only a host name); every other part, and a part before the
// query that is more than "scheme host[:port][/path]", is shown only by its length, and so is a
// text that is not a launch URL, since it may be an option carrying a secret.
std::string mask_launch_url(const std::string& url);

// Where the values of the credential keys lie in the text ([begin, end) each), found as
// mask_launch_url finds the values it leaves out; none for a text that is no launch URL.
std::vector<std::pair<size_t, size_t>> launch_url_credentials(const std::string& text);

// A host name or an IP address (at most 253 characters, not beginning with "-"): the text a
// host value may show in the log.
constexpr size_t kMaxHostNameLength = 253;
bool is_host_name(const std::string& text);
// A value that cannot carry a query or an option: no control bytes, none of "?&=%#", no "://",
// and no "-" at the start.
bool is_plain_value(const std::string& text);
// What the log shows of a host value or of any other text value: the value when it is a host
// name (a plain value), else what mask_launch_url shows of it.
std::string loggable_host(const std::string& host);
std::string loggable_value(const std::string& value);
