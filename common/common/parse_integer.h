#pragma once
// The one integer parser. The program reads integers under a few different rules (a settings
// value must be a whole decimal number; a sprite frame is read the way scanf's "%i" reads it;
// an atoi-style text yields its leading number): the rules are options of one parser rather
// than one hand-written loop each. Any thread.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// Bounds of IntegerRules lie within +-kIntegerBoundLimit.
constexpr uint64_t kIntegerBoundLimit = uint64_t{1} << 62;

struct IntegerRules {
    // Blanks (as isspace) before the number are skipped.
    bool skip_leading_blanks = false;
    // A leading "+" or "-" is accepted.
    bool allow_sign = true;
    // 10 or 16, or 0 for C's prefixes: "0x" hexadecimal, a leading "0" octal, else decimal.
    int base = 10;
    // The whole text must be the number; otherwise parsing stops at the first character that
    // is not a digit, and what was read counts.
    bool whole_text = true;
    // A value outside [min, max] is refused, or clamped to the nearer bound.
    bool clamp = false;
    int64_t min = std::numeric_limits<int32_t>::min();
    int64_t max = std::numeric_limits<int32_t>::max();

    // The defaults: the whole text is one decimal number within 32 bits (a settings value).
    static IntegerRules whole_decimal() { return {}; }
    // As scanf's "%i" reads: blanks, a sign, C's base prefixes; the number ends where its
    // digits do; within 32 bits.
    static IntegerRules scanf_i()
    {
        IntegerRules rules;
        rules.skip_leading_blanks = true;
        rules.base = 0;
        rules.whole_text = false;
        return rules;
    }
    // As atoi reads: blanks, a sign, the decimal digits up to the first other character; held
    // to 32 bits instead of undefined beyond them.
    static IntegerRules leading_decimal_clamped()
    {
        IntegerRules rules;
        rules.skip_leading_blanks = true;
        rules.whole_text = false;
        rules.clamp = true;
        return rules;
    }
};

// The number at the start of text under the rules, or nothing when there is none (no digit,
// text left over with whole_text, a value out of range without clamp). consumed, when given,
// receives the number of characters read.
std::optional<int64_t> parse_integer(std::string_view text, const IntegerRules& rules, size_t* consumed = nullptr);
