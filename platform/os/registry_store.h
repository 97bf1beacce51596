#pragma once
// A registry of keys and values kept in one file, in place of the Windows registry. One owner
// at a time: not thread-safe, and two processes that save the same store keep the last save.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kr_os {

// A registry value: no data, a text, or a 32-bit number.
struct RegistryValue {
    enum class Type { none, text, number };

    Type type = Type::none;
    std::string text;     // for Type::text
    uint32_t number = 0;  // for Type::number

    static RegistryValue empty() { return {}; }
    static RegistryValue of_text(std::string text) { return {Type::text, std::move(text), 0}; }
    static RegistryValue of_number(uint32_t number) { return {Type::number, std::string(), number}; }

    bool operator==(const RegistryValue& other) const
    {
        return type == other.type && text == other.text && number == other.number;
    }
};

// Key paths are names joined by '\' ("HKEY_CLASSES_ROOT\CLSID"); a name is not empty and holds
// no control character. Key and value names compare without regard to ASCII case, as on
// Windows, and keep the case they were first written with. The value named "" is the key's
// default value.
class RegistryStore {
public:
    // The store's file in the folder ("registry"); the folder must exist.
    static std::string file_in(const std::string& folder);

    // Reads the store of the folder; a missing file gives an empty store. Nullopt when the file
    // cannot be read or is damaged, so that a later save never drops keys it could not read.
    static std::optional<RegistryStore> open(const std::string& folder);

    // Writes the whole store to a temporary file beside its own and renames it over that, so a
    // reader never finds half a store. False when the file cannot be written.
    bool save() const;

    // Creates the key and its missing parents; true also when it exists. False for a malformed
    // path.
    bool create_key(const std::string& path);
    bool key_exists(const std::string& path) const;
    // Removes the key with its values and everything below it; false when there is no such key.
    bool delete_key(const std::string& path);
    // The names of the key's direct sub-keys in name order; empty when there is no such key.
    std::vector<std::string> subkey_names(const std::string& path) const;

    // False when the key does not exist.
    bool set_value(const std::string& key_path, const std::string& name, RegistryValue value);
    std::optional<RegistryValue> value(const std::string& key_path, const std::string& name) const;

private:
    struct NamedValue {
        std::string name;  // as first written
        RegistryValue value;
    };
    struct Key {
        std::string path;                          // as first written
        std::map<std::string, NamedValue> values;  // by folded name
    };

    explicit RegistryStore(std::string file) : file_(std::move(file)) {}
    bool parse(const std::string& content);
    std::string serialise() const;

    std::string file_;
    std::map<std::string, Key> keys_;  // by folded path
};

}  // namespace kr_os
