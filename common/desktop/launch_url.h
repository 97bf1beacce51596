#pragma once
// Pieces of the launch URL grammar "korvane://<ignored>?key=value&key=value...". The query is
// split at "&" and "=" before each key and value is percent-decoded, so an encoded "&", "="
// or "%" inside a value stays part of it. Stateless; any thread.

#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

using UrlQuery = std::multimap<std::string, std::string>;

constexpr const char* kLaunchUrlScheme = "korvane://";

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
    };
    std::string head;          // the text before the query (scheme, host, port, path), as the split found it
    std::string decoded_head;  // the same, decoded
    std::vector<Part> parts;

    // The parameters the parser reads: each part that holds "=".
    UrlQuery parameters() const;
};

// Empty when the text is no launch URL: it does not begin with "korvane://" once decoded or
// has no "?".
std::optional<LaunchUrl> split_launch_url(const std::string& text);

// The launch URL fit for the log, cut by split_launch_url: the values of credential keys
// ("password", "token", after decoding the key name, any letter case) are left out. What the
// parser ignores but could hide a query (a part before the query that decodes to more than a
// host, port and path; a part without "=") is shown only by its length, and so is a text that
// is not a launch URL, since it may be an option carrying a secret.
std::string mask_launch_url(const std::string& url);
