#pragma once
// Small text helpers shared by the whole client. They keep no state and take no locks: any
// thread may call them.

#include <cstddef>
#include <string>

// The standard Base64 alphabet (RFC 4648).
extern const char* const base64_chars;

// Decodes Base64 text into bytes. Padding is optional; decoding stops at the first "=" or at
// the first character outside the alphabet (a blank or a line break ends it). Never fails.
std::string base64_decode(const std::string& encoded);

// Replaces every occurrence of pattern, searching on after each inserted replacement, so a
// replacement that contains the pattern does not loop. An empty pattern changes nothing.
void replace_all(std::string& text, const std::string& pattern, const std::string& replacement);

// SHA-1 of the bytes as 40 lower-case hexadecimal digits.
std::string sha1_hex(const void* data, size_t length);

// printf into a new heap buffer that the caller releases with free(); null on a formatting
// error or when memory is short.
char* alloc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf into a string; empty on a formatting error.
std::string string_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Upper-cases UTF-8 text (Latin, Cyrillic and the other cased scripts of the Basic
// Multilingual Plane) the same way whatever the process locale. Invalid UTF-8 gives an empty
// text and one debug log line.
std::string to_upper(const std::string& text);
