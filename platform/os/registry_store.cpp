/*
 * Keeps keys and their values in memory and moves them to and from one line-based text file.
 * Opening a store rebuilds the maps through the same create_key and set_value that callers use;
 * later changes stay in memory until save. Both maps are indexed by lower-cased names, with the
 * first spelling held beside them. Sorting by path puts a key's descendants in one run, which
 * deletion and listing walk. The line writer and the line reader must stay inverse to each other,
 * or a saved store may no longer open.
 */
#include "os/registry_store.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kr_os {

namespace {

constexpr const char* kStoreFileName = "registry";
// The file's first line; a later format would change the number.
constexpr const char* kFormatLine = "Korvane registry store 1";
constexpr char kSeparator = '\\';
constexpr const char* kNumberPrefix = "dword:";
constexpr const char* kNoData = "none";

// Changes ASCII letters only, byte for byte, so the result is as long as the input; subkey_names
// relies on that equal length.
std::string folded(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_control(char c)
{
    // char may be signed: without the cast, the bytes of a UTF-8 letter (0x80 and up) would be
    // negative and pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// A path is one or more non-empty names joined by the separator, without control characters
// (the store's file keeps one key a line).
bool valid_path(const std::string& path)
{
    if (path.empty() || path.front() == kSeparator || path.back() == kSeparator)
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        if (is_control(path[i]))
            return false;
        // The last character is not a separator, as checked above, so i + 1 stays inside the path
        // here.
        if (path[i] == kSeparator && path[i + 1] == kSeparator)
            return false;
    }
    return true;
}

// Names and texts travel in double quotes; a backslash escapes a quote or itself, and control
// characters are written as \xHH so that every entry stays on one line.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (is_control(c)) {
            // Four characters and the terminator: a tab becomes \x09.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Exactly the digits of the text, in hexadecimal (no sign, no prefix).
template <class Number>
bool read_hex(const std::string& text, size_t offset, size_t digits, Number& value)
{
    if (offset + digits > text.size())
        return false;
    const char* first = text.data() + offset;
    const auto [end, error] = std::from_chars(first, first + digits, value, 16);
    // from_chars stops quietly at the first character that is no digit, so "4g" yields 4 without
    // an error; only the end check rejects it.
    return error == std::errc() && end == first + digits;
}

// Reads a quoted text at the cursor and moves the cursor past it; false when malformed.
bool read_quoted(const std::string& line, size_t& cursor, std::string& text)
{
    if (cursor >= line.size() || line[cursor] != '"')
        return false;
    text.clear();
    for (size_t i = cursor + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // The cursor moves only on success. After a failure it stands where it was, while text
            // may hold the part read so far.
            cursor = i + 1;
            return true;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (i + 1 >= line.size())
            return false;
        // Stepping onto the escaped character here keeps an escaped quote from ending the text on
        // the next round.
        const char escaped = line[++i];
        if (escaped == '"' || escaped == '\\') {
            text += escaped;
        } else if (unsigned char byte = 0; escaped == 'x' && read_hex(line, i + 1, 2, byte)) {
            // For \x09, i stands on the x: the digits are read from i + 1, and i += 2 stops on the
            // last one, since the loop's own step moves past it.
            text += static_cast<char>(byte);
            i += 2;
        } else {
            return false;
        }
    }
    return false;
}

// `"name"=none`, `"name"=dword:0000002a` or `"name"="text"`.
bool read_value_line(const std::string& line, std::string& name, RegistryValue& value)
{
    size_t cursor = 0;
    if (!read_quoted(line, cursor, name) || cursor >= line.size() || line[cursor] != '=')
        return false;
    const std::string data = line.substr(cursor + 1);
    if (data == kNoData) {
        value = RegistryValue::empty();
        return true;
    }
    const std::string number_prefix = kNumberPrefix;
    if (data.compare(0, number_prefix.size(), number_prefix) == 0) {
        constexpr size_t kDigits = 8;
        value = RegistryValue::of_number(0);
        // The exact length, 6 + 8 characters, rules out short numbers and trailing text:
        // dword:0000002a gives 42. On failure value has already been overwritten, so callers must
        // not use it.
        return data.size() == number_prefix.size() + kDigits && read_hex(data, number_prefix.size(), kDigits, value.number);
    }
    size_t text_cursor = 0;
    std::string text;
    // Anything after the closing quote makes the line malformed.
    if (!read_quoted(data, text_cursor, text) || text_cursor != data.size())
        return false;
    value = RegistryValue::of_text(std::move(text));
    return true;
}

// The counterpart of read_value_line: whatever is written here must be read back there as an equal
// value.
std::string value_line(const std::string& name, const RegistryValue& value)
{
    std::string line = quoted(name) + "=";
    switch (value.type) {
    case RegistryValue::Type::none:
        return line + kNoData;
    case RegistryValue::Type::number: {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value.number));
        return line + kNumberPrefix + digits;
    }
    case RegistryValue::Type::text:
        break;
    }
    return line + quoted(value.text);
}

}  // namespace

std::string RegistryStore::file_in(const std::string& folder)
{
    return folder + "/" + kStoreFileName;
}

std::optional<RegistryStore> RegistryStore::open(const std::string& folder)
{
    RegistryStore store(file_in(folder));
    std::ifstream in(store.file_, std::ios::binary);
    if (!in) {
        // Only a file that access does not find gives an empty store. One that it finds but the
        // stream cannot open is an error, because saving an empty store would replace its content.
        if (access(store.file_.c_str(), F_OK) != 0)
            return store;  // no file yet: an empty store
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file fails too, as it has no format line.
    if (in.bad() || !store.parse(content.str()))
        return std::nullopt;
    return store;
}

bool RegistryStore::parse(const std::string& content)
{
    std::istringstream lines(content);
    std::string line;
    if (!std::getline(lines, line) || line != kFormatLine)
        return false;
    // Points into keys_. Elements of a std::map stay in place when others are added, so the
    // pointer survives later set_value calls.
    const Key* current = nullptr;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '[') {
            // The last bracket must end the line, so a name may itself contain one: [a]b] is the
            // key "a]b". For [] the path is empty and create_key refuses it.
            const size_t close = line.rfind(']');
            if (close == std::string::npos || close + 1 != line.size())
                return false;
            const std::string path = line.substr(1, close - 1);
            if (!create_key(path))
                return false;
            current = &keys_.at(folded(path));
            continue;
        }
        std::string name;
        RegistryValue value;
        // Refuses a value before the first key, and also a blank line, which holds no quoted name.
        if (current == nullptr || !read_value_line(line, name, value))
            return false;
        set_value(current->path, name, std::move(value));
    }
    return true;
}

std::string RegistryStore::serialise() const
{
    std::string out = std::string(kFormatLine) + "\n";
    // In map order a parent precedes its children, since its path is a prefix of theirs. On
    // reading, each parent is thus created from its own line and keeps its own spelling.
    for (const auto& [folded_path, key] : keys_) {
        out += "[" + key.path + "]\n";
        for (const auto& [folded_name, named] : key.values)
            out += value_line(named.name, named.value) + "\n";
    }
    return out;
}

bool RegistryStore::save() const
{
    const std::string temporary = file_ + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << serialise();
        // Pushes buffered bytes out now, so that a full disk shows in the stream's state before
        // the check. The block then closes the file ahead of the rename.
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), file_.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool RegistryStore::create_key(const std::string& path)
{
    if (!valid_path(path))
        return false;
    // Walks the prefixes from the top: A\B\C creates A, then A\B, then the whole path, where end
    // is npos. try_emplace leaves existing keys with their values and spelling.
    for (size_t end = path.find(kSeparator);; end = path.find(kSeparator, end + 1)) {
        const std::string prefix = path.substr(0, end);
        keys_.try_emplace(folded(prefix), Key{prefix, {}});
        if (end == std::string::npos)
            return true;
    }
}

bool RegistryStore::key_exists(const std::string& path) const
{
    return keys_.count(folded(path)) != 0;
}

bool RegistryStore::delete_key(const std::string& path)
{
    const auto key = keys_.find(folded(path));
    if (key == keys_.end())
        return false;
    // Every descendant's folded path begins with the key's own and a separator, so they sort
    // together (though not always right after the key: "a b" comes between "a" and "a\\b").
    const std::string below = key->first + kSeparator;
    auto first = keys_.lower_bound(below);
    auto last = first;
    while (last != keys_.end() && last->first.compare(0, below.size(), below) == 0)
        ++last;
    // The key itself lacks the trailing separator and so lies outside this range; its iterator
    // stays valid for the erase below.
    keys_.erase(first, last);
    keys_.erase(key);
    return true;
}

std::vector<std::string> RegistryStore::subkey_names(const std::string& path) const
{
    std::vector<std::string> names;
    const std::string below = folded(path) + kSeparator;
    for (auto key = keys_.lower_bound(below); key != keys_.end() && key->first.compare(0, below.size(), below) == 0;
         ++key) {
        // Cuts the path as first written at the length of the folded prefix. Below "A", the key
        // A\B leaves "B", a direct sub-key, while A\B\C leaves B\C and is passed over.
        const std::string rest = key->second.path.substr(below.size());
        if (rest.find(kSeparator) == std::string::npos)
            names.push_back(rest);
    }
    return names;
}

bool RegistryStore::set_value(const std::string& key_path, const std::string& name, RegistryValue value)
{
    const auto key = keys_.find(folded(key_path));
    if (key == keys_.end())
        return false;
    // An existing entry keeps the spelling of its name; the next line replaces only its value.
    const auto slot = key->second.values.try_emplace(folded(name), NamedValue{name, RegistryValue()}).first;
    slot->second.value = std::move(value);
    return true;
}

// Nullopt means that the key or the name is absent. A value stored without data comes back as
// Type::none instead.
std::optional<RegistryValue> RegistryStore::value(const std::string& key_path, const std::string& name) const
{
    const auto key = keys_.find(folded(key_path));
    if (key == keys_.end())
        return std::nullopt;
    const auto named = key->second.values.find(folded(name));
    if (named == key->second.values.end())
        return std::nullopt;
    return named->second.value;
}

}  // namespace kr_os
