/*
 * Decodes UTF-8 by hand and encodes it again, so that text with invalid bytes becomes valid.
 * Decoding does the checking and puts U+FFFD where it fails; with_replacement_characters just
 * encodes the decoded code points again. Valid text comes out unchanged, so a second pass does no
 * harm.
 */
#include "utf8_text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at position; its length in length, or 0 when the bytes are invalid.
char32_t decode_one(const std::string& text, size_t position, size_t& length)
{
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(position);
    length = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // The lead byte gives the length and the top bits, and minimum is the smallest code that needs
    // this length. E2 82 AC starts with code 2 and ends as 0x20AC.
    size_t count;
    char32_t code;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        count = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    // A sequence cut off by the end of the text is invalid; checking here keeps the loop below
    // inside the string.
    if (position + count > text.size())
        return kReplacement;
    for (size_t i = 1; i < count; ++i) {
        if ((byte(position + i) & 0xC0) != 0x80)
            return kReplacement;
        code = (code << 6) | (byte(position + i) & 0x3F);
    }
    // Overlong forms fail the minimum: C0 80 decodes to 0, below 0x80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return kReplacement;
    length = count;
    return code;
}

// Relies on codes up to 0x10FFFF, which decode_one guarantees; a larger one would not fit the
// four-byte form.
void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::u32string utf8_to_code_points(const std::string& text)
{
    std::u32string codes;
    for (size_t position = 0; position < text.size();) {
        size_t length;
        codes += decode_one(text, position, length);
        // Moving on by one byte keeps valid text after a bad sequence: E2 82 41 gives U+FFFD twice
        // and then "A".
        position += length ? length : 1;  // an invalid byte is replaced on its own
    }
    return codes;
}

std::string with_replacement_characters(const std::string& text)
{
    std::string out;
    for (const char32_t code : utf8_to_code_points(text))
        append_utf8(out, code);
    return out;
}
