#include "common/parse_integer.h"

#include <cctype>

#include "common/hex.h"

namespace {

// The digit's value, or a value no base reaches.
int digit_value(char c)
{
    const int value = hex_value(c);
    return value < 0 ? 99 : value;
}

}  // namespace

std::optional<int64_t> parse_integer(std::string_view text, const IntegerRules& rules, size_t* consumed)
{
    size_t at = 0;
    if (rules.skip_leading_blanks)
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    bool negative = false;
    if (rules.allow_sign && at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';

    int base = rules.base;
    // "0x" counts as a prefix only before a hexadecimal digit; otherwise the number is the "0".
    const bool hex_prefix = at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
                            digit_value(text[at + 2]) < 16;
    if ((base == 0 || base == 16) && hex_prefix) {
        base = 16;
        at += 2;
    } else if (base == 0) {
        base = at < text.size() && text[at] == '0' ? 8 : 10;
    }

    // The magnitude stops growing once it passes every bound, so no number of digits overflows.
    uint64_t magnitude = 0;
    const size_t first_digit = at;
    for (; at < text.size() && digit_value(text[at]) < base; ++at) {
        const auto digit = static_cast<uint64_t>(digit_value(text[at]));
        magnitude = magnitude > (kIntegerBoundLimit - digit) / static_cast<uint64_t>(base)
                        ? kIntegerBoundLimit + 1
                        : magnitude * static_cast<uint64_t>(base) + digit;
    }
    if (at == first_digit || (rules.whole_text && at != text.size()))
        return std::nullopt;

    int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < rules.min || value > rules.max) {
        if (!rules.clamp)
            return std::nullopt;
        value = value < rules.min ? rules.min : rules.max;
    }
    if (consumed)
        *consumed = at;
    return value;
}
