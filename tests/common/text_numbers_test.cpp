/*
 * Checks one integer parser under different rule sets, and the hex encoder. A rule set decides
 * whether blanks, signs, prefixes and trailing text are accepted and whether a value out of range
 * is refused or clamped. A refused text gives an empty optional, so it cannot be mistaken for a
 * parsed 0. The scanf-style rules are compared with strtol at run time, the other rules with fixed
 * tables.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/hex.h"
#include "common/parse_integer.h"

namespace {

// The settings rule: the whole text, one decimal number within 32 bits.
TEST(ParseInteger, WholeDecimalTexts)
{
    // The values one step outside the 32-bit range are refused rather than clamped, and so is a
    // number with a blank on either side.
    const struct {
        const char* text;
        std::optional<int64_t> value;
    } cases[] = {
        {"0", 0}, {"42", 42}, {"+7", 7}, {"-15", -15}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"99999999999999999999999", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"0x10", std::nullopt},
        {"1e3", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_integer(c.text, IntegerRules::whole_decimal()), c.value) << '"' << c.text << '"';

    IntegerRules unsigned_port;
    // With signs switched off even "+1" is refused, although its value lies within 0 to 65535.
    unsigned_port.allow_sign = false;
    unsigned_port.min = 0;
    unsigned_port.max = 65535;
    EXPECT_EQ(parse_integer("65535", unsigned_port), 65535);
    EXPECT_EQ(parse_integer("65536", unsigned_port), std::nullopt);
    EXPECT_EQ(parse_integer("+1", unsigned_port), std::nullopt);
}

// The "%i" rule reads what strtol with base 0 reads, and only values within 32 bits.
TEST(ParseInteger, ScanfStyleNumbersReadLikeStrtol)
{
    const char* texts[] = {"12 34", "  -7x", "0x1F rest", "0X1f", "017", "08", "0x", "0xg", "+0x10", "- 5",
                           "abc", "", "   ", "2147483647", "-2147483648", "2147483648", "0x7fffffff", "0x80000000",
                           "000000000000000000000009", "99999999999999999999"};
    for (const char* text : texts) {
        size_t consumed = 12345;
        const std::optional<int64_t> ours = parse_integer(text, IntegerRules::scanf_i(), &consumed);
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so a value left by an
        // earlier text would spoil this one.
        errno = 0;
        const long reference = std::strtol(text, &end, 0);
        // An unmoved end pointer means that no number was found. The explicit limits are needed
        // where long has 64 bits: there strtol reads "0x80000000" as 2147483648 without an error,
        // yet the parser must refuse it.
        const bool fits = end != text && errno != ERANGE && reference >= INT32_MIN && reference <= INT32_MAX;
        ASSERT_EQ(ours.has_value(), fits) << '"' << text << '"';
        if (fits) {
            EXPECT_EQ(*ours, reference) << '"' << text << '"';
            // The count includes leading blanks, sign and prefix. For "  -7x" it is 4, and for
            // "08" it is 1, since base 0 reads octal there and stops at the 8.
            EXPECT_EQ(consumed, static_cast<size_t>(end - text)) << '"' << text << '"';
        }
    }
}

// The atoi rule: the leading number or 0, held to the int range.
TEST(ParseInteger, LeadingNumberOrZeroClampedToTheRange)
{
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"12abc", 12}, {"  -3", -3}, {"x1", 0}, {"", 0}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
    };
    // value_or(0) supplies the 0 for texts without a number, such as "x1". The clamped rows pass
    // only if the parser itself returns the limit.
    for (const auto& c : cases)
        EXPECT_EQ(parse_integer(c.text, IntegerRules::leading_decimal_clamped()).value_or(0), c.value) << '"' << c.text << '"';
}

TEST(HexEncode, TwoDigitsPerByteHighNibbleFirstInEitherCase)
{
    const uint8_t bytes[] = {0x00, 0x09, 0xa5, 0xff};
    // 0x09 must keep its leading zero, or the text would no longer have two digits for each byte.
    EXPECT_EQ(hex_encode(bytes, sizeof bytes), "0009a5ff");
    EXPECT_EQ(hex_encode(bytes, sizeof bytes, HexDigits::Upper), "0009A5FF");
    EXPECT_EQ(hex_encode(bytes, 0), "");
}

}  // namespace
