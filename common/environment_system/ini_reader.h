#pragma once
// Reader of the "settings.ini" dialect: "[Section]" lines open a section, "key = value" lines
// add a key to it, names and values are trimmed, empty lines and lines starting with ";" are
// comments. Names compare exactly. A "[" without "]", a key line without "=", an empty key
// name, a section name given twice or a key given twice in one section make the whole text
// unreadable. Stateless; any thread.

#include <istream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace kr_ini {

// The message is "NAME: cannot open file" or "NAME(LINE): what went wrong"; it never quotes
// the file's content, so a secret in the file cannot reach a log through it.
class ini_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using IniSection = std::map<std::string, std::string>;

struct IniFile {
    IniSection top_level;  // keys before the first section
    std::map<std::string, IniSection> sections;

    // The value of the key in the section, when both exist.
    std::optional<std::string> value(const std::string& section, const std::string& key) const;
};

// Throws ini_error; name is used in the messages only.
IniFile parse_ini(std::istream& input, const std::string& name);
// Throws ini_error, also when the file cannot be opened.
IniFile read_ini_file(const std::string& path);

}  // namespace kr_ini
