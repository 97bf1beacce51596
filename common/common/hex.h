#pragma once
// Hexadecimal text: bytes as two digits each, high nibble first (the one encoder for digests,
// in lower case, and percent escapes, in upper case), and the value of one digit. Any thread.

#include <cstddef>
#include <string>

enum class HexDigits { Lower, Upper };

// Writes 2 * length characters to out, without a terminator.
void hex_encode(const void* bytes, size_t length, char* out, HexDigits digits = HexDigits::Lower);
std::string hex_encode(const void* bytes, size_t length, HexDigits digits = HexDigits::Lower);

// The value of one hexadecimal digit of either case, or -1 for any other character.
int hex_value(char c);
