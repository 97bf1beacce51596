/*
 * Turns bytes into hexadecimal text and single digits back into values; the string overload sizes
 * the text and leaves the encoding to the pointer overload.
 */
#include "common/hex.h"

#include <cstdint>

void hex_encode(const void* bytes, size_t length, char* out, HexDigits digits)
{
    const char* alphabet = digits == HexDigits::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        // For 0xa5 the shift selects 'a' and the mask below selects '5'.
        out[2 * i] = alphabet[in[i] >> 4];
        out[2 * i + 1] = alphabet[in[i] & 0x0f];
    }
}

std::string hex_encode(const void* bytes, size_t length, HexDigits digits)
{
    std::string text(2 * length, '\0');
    hex_encode(bytes, length, text.data(), digits);
    return text;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
