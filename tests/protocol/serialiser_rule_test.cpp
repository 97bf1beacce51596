// Every sender must serialise through write_message_body/append_message_body. The library's
// own serialisers check required fields and abort the program on the incomplete messages that
// the client sends, so a call to them anywhere in our sources is a crash waiting for its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Source files allowed to call the library's serialisers: the helper itself, and this test,
// which spells the forbidden calls out.
const char* const kAllowed[] = {"protocol/message_writer.cpp", "tests/protocol/serialiser_rule_test.cpp"};

// Compares the start of the name, so one prefix covers a family: "SerializeTo" matches
// SerializeToArray and SerializeToString. The two Append names are compared whole, which leaves
// append_message_body and other appending functions out.
bool is_library_serialiser(const std::string& name)
{
    for (const char* prefix : {"SerializeTo", "SerializeAs", "SerializePartialTo", "SerializePartialAs",
                               "SerializeWithCachedSizes"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return name == "AppendToString" || name == "AppendPartialToString";
}

// Names of the library serialisers that `source` calls (an identifier followed by "(").
std::vector<std::string> forbidden_calls(const std::string& source)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have for non-ASCII bytes in a source file.
    const auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<std::string> found;
    std::size_t i = 0;
    while (i < source.size()) {
        if (!is_word(source[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        // Takes the whole identifier before judging it. A longer name that merely contains
        // "SerializeTo" further in is therefore one word and does not match.
        while (i < source.size() && is_word(source[i])) {
            ++i;
        }
        // Looks past spaces and line breaks without moving i, so "SerializePartialToArray (p, n)"
        // still counts as a call.
        std::size_t next = i;
        while (next < source.size() && std::isspace(static_cast<unsigned char>(source[next]))) {
            ++next;
        }
        const std::string word = source.substr(start, i - start);
        // Comments and string literals are scanned like code, so a serialiser's name followed by
        // "(" is reported there too. That is why this test has to be on the allowed list.
        if (next < source.size() && source[next] == '(' && is_library_serialiser(word)) {
            found.push_back(word);
        }
    }
    return found;
}

bool is_cpp_source(const fs::path& path)
{
    // The extension includes its dot and is compared with case, so the list holds only lower-case
    // spellings.
    const std::string extension = path.extension().string();
    return extension == ".cpp" || extension == ".cc" || extension == ".cxx" || extension == ".h" ||
           extension == ".hpp";
}

TEST(SerialiserRule, RecognisesTheLibrarySerialisers)
{
    struct Case {
        const char* source;
        std::vector<std::string> found;
    };
    // The last three rows must find nothing: the project's own writers, a comment in which dots
    // follow the name, and library calls that only measure or parse.
    const Case cases[] = {
        {"message.SerializeToArray(buffer, size);", {"SerializeToArray"}},
        {"ok = m->SerializePartialToArray (p, n);", {"SerializePartialToArray"}},
        {"auto s = m.SerializeAsString();", {"SerializeAsString"}},
        {"m.SerializeToString(&s); m.AppendToString(&s);", {"SerializeToString", "AppendToString"}},
        {"m.SerializeWithCachedSizesToArray(p);", {"SerializeWithCachedSizesToArray"}},
        {"write_message_body(m, p, n); append_message_body(m, v);", {}},
        {"// never through the library's SerializeTo... calls", {}},
        {"m.ByteSizeLong(); m.ParseFromArray(p, n);", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(forbidden_calls(c.source), c.found) << c.source;
    }
}

TEST(SerialiserRule, NoSourceCallsTheLibrarySerialisers)
{
    const fs::path root = KR_SOURCE_DIR;
    // Stops at once if KR_SOURCE_DIR does not point at the source tree.
    ASSERT_TRUE(fs::is_directory(root / "protocol"));
    int scanned = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (it->is_directory() && (name == "build" || name.front() == '.')) {
            // Keeps the iterator from descending into this directory. The continue alone would
            // skip only the entry itself and still visit its contents.
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !is_cpp_source(path)) {
            continue;
        }
        // generic_string uses forward slashes on every platform, which the comparison with
        // kAllowed relies on.
        const std::string relative = fs::relative(path, root).generic_string();
        if (std::find(std::begin(kAllowed), std::end(kAllowed), relative) != std::end(kAllowed)) {
            continue;
        }
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        // Counted after the allowed files are skipped, so only files that are really searched add
        // to the total.
        ++scanned;
        for (const std::string& call : forbidden_calls(text.str())) {
            // Does not end the test, so one run lists all offending calls in all files.
            ADD_FAILURE() << relative << " calls " << call << "; send through write_message_body instead";
        }
    }
    // Without this, a walk that matched no files would pass as if the rule had been kept.
    EXPECT_GT(scanned, 0);
}

}  // namespace
