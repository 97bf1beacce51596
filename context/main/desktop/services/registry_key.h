#pragma once
// An open registry key and the walk over its sub-keys, with the registry's access rights and
// error numbers, over an AbstractRegistry.
//
// Threads: one thread at a time; the registry must outlive every key made on it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "registry.h"

namespace desktop {

// Access rights.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_READ = 0x20019;

// Error numbers a key carries.
constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_WRITE_FAULT = 29;
constexpr long ERROR_EMPTY_KEY = 1359;  // the error of a key that is not open

// The root keys, as the store names its sections.
constexpr const char* HKEY_CURRENT_USER = "HKEY_CURRENT_USER";
constexpr const char* HKEY_LOCAL_MACHINE = "HKEY_LOCAL_MACHINE";

class RegistryKey {
public:
    RegistryKey() = default;  // empty: not open
    // A root key, opened with the access rights its sub-keys are opened with.
    static RegistryKey root(AbstractRegistry& registry, const std::string& root_name, uint32_t access);

    bool is_open() const { return registry_ != nullptr; }
    long error() const { return error_; }
    uint32_t access() const { return access_; }
    const std::string& path() const { return path_; }

    // The sub-key with this key's access rights; an empty key with ERROR_FILE_NOT_FOUND when it
    // does not exist, with ERROR_EMPTY_KEY when this key is not open.
    RegistryKey open(const std::string& subkey) const;
    // Creates or opens the sub-key with the given access rights.
    RegistryKey create(const std::string& subkey, uint32_t access) const;
    // The value's text up to its first zero byte (a value of another type reads as empty text).
    // False when the key is not open for querying or has no such value.
    bool read_string(const std::string& value_name, std::string& text) const;
    // The names of the direct sub-keys in name order; empty when the key is not open for
    // enumeration.
    std::vector<std::string> subkey_names() const;
    // Sets a value of no type and no data; false when the key is not open for setting values or
    // the change cannot be kept.
    bool write_empty_value(const std::string& value_name);
    void close();

private:
    RegistryKey(AbstractRegistry* registry, std::string path, uint32_t access)
        : registry_(registry), path_(std::move(path)), access_(access), error_(ERROR_SUCCESS)
    {
    }
    static RegistryKey failed(long error);

    AbstractRegistry* registry_ = nullptr;  // not owned
    std::string path_;
    uint32_t access_ = 0;
    long error_ = ERROR_EMPTY_KEY;
};

// Opens the sub-keys of a key one after the other, in name order, passing over those that cannot
// be opened. Holds its own copy of the parent key.
class RegistrySubkeyIterator {
public:
    explicit RegistrySubkeyIterator(RegistryKey parent) : parent_(std::move(parent)) {}
    // The next sub-key that opens; an empty key at the end.
    RegistryKey next();

private:
    RegistryKey parent_;
    std::vector<std::string> names_;  // read on the first call
    bool names_read_ = false;
    size_t index_ = 0;
};

}  // namespace desktop
