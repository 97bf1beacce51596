/*
 * Decodes Base64, replaces and formats text, hashes bytes and upper-cases UTF-8. The printf
 * helpers measure the output first and then write it, while to_upper decodes to code points, maps
 * each one and encodes it again. Failures come back as an empty string or null, and the only thing
 * kept between calls is the cached locale.
 */
#include "helpers/string_helpers.h"

#include <locale.h>
#include <wctype.h>

#include <openssl/evp.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/hex.h"
#include "logger/logger.h"

const char* const base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

// Gives the 6-bit value of a character, for example 1 + 26 = 27 for "b". Padding has no value and
// gives -1 like any foreign character, which is what ends decoding.
int base64_index(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Packs four 6-bit values into three bytes and appends the first "bytes" of them. "TWFu" arrives
// as 19, 22, 5, 46 and gives 77, 97, 110, which is "Man".
void append_base64_group(std::string& out, const int (&group)[4], size_t bytes)
{
    const unsigned char decoded[3] = {
        static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4)),
        static_cast<unsigned char>(((group[1] & 0x0f) << 4) | (group[2] >> 2)),
        static_cast<unsigned char>(((group[2] & 0x03) << 6) | group[3]),
    };
    out.append(reinterpret_cast<const char*>(decoded), bytes);
}

// Returns false on a formatting error.
bool vformat_into(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

bool vformat_into(std::string& out, const char* format, va_list args)
{
    // Measuring consumes a va_list, so it works on a copy and leaves args for the second pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return false;
    out.assign(static_cast<size_t>(length), '\0');
    // The size includes the terminator, which lands on the string's own closing null; without the
    // + 1 the last character would be cut.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return true;
}

// Upper-casing follows Unicode's simple case mapping, fixed to C.UTF-8 so that neither the
// global "C" locale (which knows only ASCII) nor a user's locale changes the result.
locale_t utf8_ctype_locale()
{
    // Created once on first use and kept for the life of the process. It is null when the system
    // cannot provide C.UTF-8, a case upper_case handles itself.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

// Strict UTF-8: no overlong forms, no surrogate halves, nothing above U+10FFFF.
bool decode_utf8(const std::string& text, std::u32string& out)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra;
        char32_t code;
        // The smallest code that needs this sequence length; a lower result is an overlong form.
        // C0 AF would decode to 0x2F, below 0x80, and is refused.
        char32_t minimum;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            extra = 1, code = lead & 0x1f, minimum = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            extra = 2, code = lead & 0x0f, minimum = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // Must come before the loop, which reads text[i + k] without a check of its own. The
        // subtraction cannot wrap because i is below the size.
        if (text.size() - i - 1 < extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six low bits: C3 A9 starts as 3 and becomes 3 * 64 +
            // 0x29 = 0xE9.
            code = (code << 6) | (next & 0x3f);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        out.push_back(code);
        i += extra + 1;
    }
    return true;
}

// The reverse of decode_utf8, without its checks, so the code must already be a valid one. 0xE9
// takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
}

char32_t upper_case(char32_t code)
{
    // Characters beyond the Basic Multilingual Plane are left alone: the client's texts have
    // always been upper-cased one UTF-16 unit at a time, which never touches them.
    if (code > 0xffff)
        return code;
    const locale_t locale = utf8_ctype_locale();
    // Without the locale only a to z are mapped and all other letters stay as they are.
    if (locale == static_cast<locale_t>(0))
        return (code >= 'a' && code <= 'z') ? code - ('a' - 'A') : code;
    const wint_t upper = towupper_l(static_cast<wint_t>(code), locale);
    // A simple case mapping never leaves the plane or lands on a surrogate; keep the
    // character when the C library says otherwise.
    if (upper > 0xffff || (upper >= 0xd800 && upper <= 0xdfff))
        return code;
    return static_cast<char32_t>(upper);
}

}  // namespace

std::string base64_decode(const std::string& encoded)
{
    std::string out;
    int group[4] = {0, 0, 0, 0};
    size_t filled = 0;
    for (char c : encoded) {
        const int index = base64_index(c);
        if (index < 0)
            break;
        group[filled++] = index;
        if (filled == 4) {
            append_base64_group(out, group, 3);
            filled = 0;
        }
    }
    // Two leftover values hold one whole byte and three hold two; a single one has only 6 bits and
    // is dropped. "TQ" gives 19 and 16, hence the one byte 77, "M".
    if (filled > 1) {
        for (size_t k = filled; k < 4; ++k)
            group[k] = 0;
        append_base64_group(out, group, filled - 1);
    }
    return out;
}

void replace_all(std::string& text, const std::string& pattern, const std::string& replacement)
{
    // find matches an empty pattern at every position, so the loop below would never end.
    if (pattern.empty())
        return;
    size_t position = 0;
    while ((position = text.find(pattern, position)) != std::string::npos) {
        text.replace(position, pattern.size(), replacement);
        // Continues behind the inserted text: replacing "a" by "aa" in "ba" moves from 1 to 3 and
        // ends with "baa".
        position += replacement.size();
    }
}

std::string sha1_hex(const void* data, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    // SHA-1 cannot fail on a valid buffer; an exhausted library leaves an empty digest text.
    if (EVP_Digest(data, length, digest, &digest_length, EVP_sha1(), nullptr) != 1)
        return std::string();
    return hex_encode(digest, digest_length);
}

char* alloc_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* buffer = nullptr;
    if (length >= 0) {
        // An output of length 0 still gets one byte for the terminator, so null is left to mean
        // failure.
        buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (buffer)
            std::vsnprintf(buffer, static_cast<size_t>(length) + 1, format, args);
    }
    va_end(args);
    return buffer;
}

// A format that prints nothing also gives an empty string, so the result alone does not reveal an
// error.
std::string string_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out;
    if (!vformat_into(out, format, args))
        out.clear();
    va_end(args);
    return out;
}

std::string to_upper(const std::string& text)
{
    std::u32string codes;
    // One invalid sequence discards the whole text. An empty input succeeds, so it returns empty
    // without a log line.
    if (!decode_utf8(text, codes)) {
        KR_LOG(KR_LOG_DEBUG, "Error: %s, %s", "bad conversion", text.c_str());
        return std::string();
    }
    std::string out;
    // Only an estimate, as an upper-case letter may take a different number of UTF-8 bytes from
    // its lower-case one.
    out.reserve(text.size());
    for (char32_t code : codes)
        append_utf8(out, upper_case(code));
    return out;
}
