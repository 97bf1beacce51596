/*
 * Checks the shared text, hash, JSON and resource functions, mostly with tables of inputs and
 * expected results. Base64 and SHA-1 are also compared with the system's command-line tools:
 * sample byte strings go through files in a temporary folder to the tool, and what the tool prints
 * is the reference. Those comparisons need a shell that can find base64 and sha1sum.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/json_helpers.h"
#include "helpers/resource.h"
#include "helpers/string_helpers.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// a caller cannot tell it from an empty file.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Runs a shell command with the bytes as its standard input and returns its standard output.
std::string run_tool(const TempFolder& folder, const std::string& command, const std::string& input)
{
    // The bytes go through a file, not the command text, so NULs and quotes in them need no shell
    // escaping.
    const std::string in = folder.write_file("tool.in", input);
    const std::string out = folder.path() + "/tool.out";
    const std::string line = command + " < '" + in + "' > '" + out + "'";
    // A failing command is recorded but does not stop the helper; the caller then compares
    // whatever output there is.
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return read_file(out);
}

std::vector<std::string> sample_byte_strings()
{
    std::vector<std::string> samples = {"", "M", "Ma", "Man", "ManM", "any carnal pleasure.", "\x00\xff\x10"};
    // The list entry was built from a C string and so ended at its leading NUL; assigning with a
    // length of 3 restores all three bytes.
    samples.back().assign("\x00\xff\x10", 3);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 generator(20240611);
    for (size_t length : {1u, 2u, 3u, 57u, 1000u}) {
        std::string bytes(length, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(generator() & 0xff);
        samples.push_back(bytes);
    }
    return samples;
}

TEST(Base64Decode, CasesOfTheFormat)
{
    struct Case {
        const char* encoded;
        const char* decoded;
    };
    // A lone "T" carries 6 bits, too few for a byte, and gives nothing. Missing padding is
    // accepted: the "TQ" left after "TWFu" still gives "M". A space or "=" ends the decoding just
    // as a line break does.
    const Case cases[] = {
        {"TWFu", "Man"},        {"TWE=", "Ma"},     {"TQ==", "M"},     {"TWFuTQ", "ManM"},
        {"TWFu\nTWFu", "Man"},  // a line break ends the decoding
        {"TWFu TWFu", "Man"},   {"T", ""},          {"", ""},          {"TWFu=TWFu", "Man"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base64_decode(c.encoded), c.decoded) << c.encoded;
}

TEST(Base64Decode, AgreesWithCoreutils)
{
    TempFolder folder;
    for (const std::string& bytes : sample_byte_strings()) {
        // -w0 keeps the encoding on one line. The 1000-byte sample encodes to 1336 characters, and
        // wrapped output would make base64_decode stop at the first line break.
        const std::string encoded = run_tool(folder, "base64 -w0", bytes);
        const std::string reference = run_tool(folder, "base64 -d", encoded);
        // Checked first, so that trouble with the tool shows apart from a wrong base64_decode.
        EXPECT_EQ(reference, bytes);
        EXPECT_EQ(base64_decode(encoded), reference) << encoded;
    }
}

TEST(Sha1Hex, AgreesWithSha1sum)
{
    TempFolder folder;
    for (const std::string& bytes : sample_byte_strings()) {
        // sha1sum prints a file name after the digest; the digest is the first 40 characters.
        const std::string reference = run_tool(folder, "sha1sum", bytes).substr(0, 40);
        EXPECT_EQ(sha1_hex(bytes.data(), bytes.size()), reference);
    }
    // With a size of 0 there is nothing to read, so a null pointer must be accepted.
    EXPECT_EQ(sha1_hex(nullptr, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(ReplaceAll, Cases)
{
    struct Case {
        std::string text;
        std::string pattern;
        std::string replacement;
        std::string expected;
    };
    // Matches are taken from left to right without overlap: in "aaa" the first two letters become
    // "b" and the single "a" left over stays. An empty pattern changes nothing.
    const Case cases[] = {
        {"banana", "a", "aa", "baanaanaa"},  // the replacement contains the pattern: no loop
        {"line\\none\\ntwo", "\\n", "\n", "line\none\ntwo"},
        {"abc", "", "x", "abc"},
        {"%language%/help", "%language%", "ru", "ru/help"},
        {"aaa", "aa", "b", "ba"},
        {"", "a", "b", ""},
    };
    // Copied, because replace_all edits its first argument in place and the table is const.
    for (Case c : cases) {
        replace_all(c.text, c.pattern, c.replacement);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(Formatting, FormatsIntoStringAndHeap)
{
    EXPECT_EQ(string_format("%d", -42), "-42");
    EXPECT_EQ(string_format("%s=%05.1f", "x", 3.14159), "x=003.1");
    const std::string long_text(5000, 'z');
    EXPECT_EQ(string_format("<%s>", long_text.c_str()), "<" + long_text + ">");

    // The caller owns the returned buffer and releases it with free.
    char* text = alloc_printf("%s %u", "error", 7u);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "error 7");
    std::free(text);
}

TEST(ToUpper, LatinAndCyrillicWhateverTheLocale)
{
    const std::string lower = "привет, мир! ёжик straße 42";
    const std::string upper = "ПРИВЕТ, МИР! ЁЖИК STRAßE 42";
    // The global locale stays "C" in the client; the result must not depend on it.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        EXPECT_EQ(to_upper(lower), upper) << locale;
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(to_upper("\xF0\x9F\x98\x80 ok"), "\xF0\x9F\x98\x80 OK");  // beyond the BMP: unchanged
    EXPECT_EQ(to_upper(""), "");
}

TEST(ToUpper, InvalidUtf8GivesEmptyTextAndOneLogLine)
{
    LogCapture capture;
    // One bad byte empties the whole result: "abc\xff" does not give "ABC".
    const char* invalid[] = {
        "abc\xff",          // not a UTF-8 byte
        "\xd0",             // cut sequence
        "\xc0\xaf",         // overlong "/"
        "\xed\xa0\x80",     // a surrogate half
        "\xf4\x90\x80\x80"  // beyond U+10FFFF
    };
    for (const char* text : invalid)
        EXPECT_EQ(to_upper(text), "") << text;
    capture.flush();
    EXPECT_EQ(capture.matching("Error: bad conversion, ").size(), std::size(invalid));
}

TEST(JsonGetters, TypedReads)
{
    rapidjson::Document document;
    document.Parse(R"({"n": 42, "s": "text", "f": 2.9, "big": 1e12, "neg": -7, "n": 5, "z": "a\u0000b"})");
    ASSERT_FALSE(document.HasParseError());

    int32_t number = -1;
    EXPECT_TRUE(json_get_int_member(document, "n", number));
    EXPECT_EQ(number, 42);  // the first member of the name counts
    EXPECT_TRUE(json_get_int_member(document, "neg", number));
    EXPECT_EQ(number, -7);
    EXPECT_TRUE(json_get_int_member(document, "f", number));
    // The fraction is cut off, not rounded: 2.9 gives 2.
    EXPECT_EQ(number, 2);
    EXPECT_TRUE(json_get_int_member(document, "big", number));
    // A number too large for 32 bits is held at the limit instead of wrapping or being refused.
    EXPECT_EQ(number, INT32_MAX);
    // Set to a value no member holds, so that the last check proves the three refused reads wrote
    // nothing.
    number = -1;
    EXPECT_FALSE(json_get_int_member(document, "s", number));
    EXPECT_FALSE(json_get_int_member(document, "absent", number));
    EXPECT_FALSE(json_get_int_member(document["s"], "n", number));  // not an object
    EXPECT_EQ(number, -1);

    std::string text = "untouched";
    EXPECT_FALSE(json_get_string_member(document, "n", text));
    EXPECT_FALSE(json_get_string_member(document, "absent", text));
    EXPECT_FALSE(json_get_string(document["n"], text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(json_get_string_member(document, "s", text));
    EXPECT_EQ(text, "text");
    EXPECT_TRUE(json_get_string(document["z"], text));
    // The length is spelled out because the decoded text contains a NUL.
    EXPECT_EQ(text, std::string("a\0b", 3));
}

TEST(Resources, LookupIgnoresCaseAndGivesTheFileBytes)
{
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"Greeting.txt", "Greeting.txt"},
        {"GREETING.TXT", "Greeting.txt"},
        {"greeting.txt", "Greeting.txt"},
        {"allbytes.BIN", "AllBytes.bin"},
        {"EMPTY.bin", "empty.bin"},
    };
    for (const Case& c : cases) {
        kr_resource* resource = kr_resource_load(nullptr, c.name);
        ASSERT_NE(resource, nullptr) << c.name;
        const std::string expected = read_file(std::string(KR_TEST_RESOURCE_DIR) + "/" + c.file);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->data), resource->size), expected) << c.name;
        // Freeing also clears the caller's pointer, which makes a second call harmless: it finds
        // null and returns 1.
        EXPECT_EQ(kr_resource_free(nullptr, &resource), 0);
        EXPECT_EQ(resource, nullptr);
        EXPECT_EQ(kr_resource_free(nullptr, &resource), 1);
    }
    // The whole name must match; neither a shorter nor a longer one finds the file.
    EXPECT_EQ(kr_resource_load(nullptr, "Greeting"), nullptr);
    EXPECT_EQ(kr_resource_load(nullptr, "Greeting.txt2"), nullptr);
    EXPECT_EQ(kr_resource_load(nullptr, nullptr), nullptr);
}

}  // namespace
