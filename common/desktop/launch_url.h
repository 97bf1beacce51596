#pragma once
// Pieces of the launch URL grammar "korvane://<ignored>?key=value&key=value...". The query is
// split at "&" and "=" before each key and value is percent-decoded, so an encoded "&", "="
// or "%" inside a value stays part of it. Stateless; any thread.

#include <list>
#include <map>
#include <string>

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

// The launch URL fit for the log: the values of credential keys ("password", "token", after
// decoding the key name, any letter case) are left out; a text that is not a launch URL is
// shown only by its length, since it may be an option carrying a secret.
std::string mask_launch_url(const std::string& url);
