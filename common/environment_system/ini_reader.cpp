/*
 * Parses INI text into nested maps in one forward pass and looks values up in the result.
 * read_ini_file opens the file and passes the stream to parse_ini, which trims each line and
 * stores pairs through a pointer to the section being filled. Any problem throws, so a caller gets
 * a complete IniFile or an exception, never a partial result.
 */
#include "environment_system/ini_reader.h"

#include <fstream>

namespace kr_ini {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

[[noreturn]] void fail(const std::string& name, unsigned line, const char* what)
{
    throw ini_error(name + "(" + std::to_string(line) + "): " + what);
}

}  // namespace

// Searches named sections only; keys before the first header have to be read from top_level. A key
// with an empty value gives an empty string, not nullopt.
std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const
{
    const auto found_section = sections.find(section);
    if (found_section == sections.end())
        return std::nullopt;
    const auto found_key = found_section->second.find(key);
    if (found_key == found_section->second.end())
        return std::nullopt;
    return found_key->second;
}

IniFile parse_ini(std::istream& input, const std::string& name)
{
    static const std::string kUtf8Bom = "\xEF\xBB\xBF";

    IniFile file;
    // Stays valid while sections are added, because std::map does not move its nodes on insertion.
    IniSection* current = &file.top_level;
    std::string raw;
    unsigned line_number = 0;
    while (std::getline(input, raw)) {
        ++line_number;
        // Editors on Windows start UTF-8 files with a byte-order mark; it is not part of the
        // first line.
        if (line_number == 1 && raw.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0)
            raw.erase(0, kUtf8Bom.size());
        const std::string line = trim(raw);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // The first "]" ends the name and the rest of the line is ignored: "[a] x" opens "a".
            const size_t end = line.find(']');
            if (end == std::string::npos)
                fail(name, line_number, "unmatched '['");
            const std::string section = trim(line.substr(1, end - 1));
            // Also an empty section given twice is a duplicate.
            if (file.sections.count(section) != 0)
                fail(name, line_number, "duplicate section name");
            current = &file.sections[section];
            continue;
        }
        // Only the first "=" splits, so "a=b=c" stores "b=c" under "a".
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            fail(name, line_number, "'=' character not found in line");
        // The line is already trimmed, so a blank key always puts "=" at index 0.
        if (equals == 0)
            fail(name, line_number, "key expected");
        const std::string key = trim(line.substr(0, equals));
        if (current->count(key) != 0)
            fail(name, line_number, "duplicate key name");
        (*current)[key] = trim(line.substr(equals + 1));
    }
    // getline stops the loop at end of file and on a read error alike; bad() tells them apart.
    if (input.bad())
        throw ini_error(name + ": cannot read file");
    return file;
}

IniFile read_ini_file(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    if (!input)
        throw ini_error(path + ": cannot open file");
    return parse_ini(input, path);
}

}  // namespace kr_ini
