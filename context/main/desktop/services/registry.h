#pragma once
// Where the client's registry keys and values live: an interface so that tests can use a
// registry in memory (or one whose keys cannot all be opened), and the user's file-backed store
// that the plug-in's registration writes too.
//
// Threads: one thread at a time per object.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/registry_store.h"

namespace desktop {

// Key paths begin with the root key's name ("HKEY_CURRENT_USER\Software\Korvane").
class AbstractRegistry {
public:
    virtual ~AbstractRegistry() = default;
    // False also when the key exists but cannot be opened.
    virtual bool key_exists(const std::string& path) const = 0;
    virtual std::vector<std::string> subkey_names(const std::string& path) const = 0;
    virtual std::optional<kr_os::RegistryValue> value(const std::string& key_path, const std::string& name) const = 0;
    // Creates the key and its missing parents; true when it exists afterwards.
    virtual bool create_key(const std::string& path) = 0;
    // False when the key does not exist or the change cannot be kept.
    virtual bool set_value(const std::string& key_path, const std::string& name, const kr_os::RegistryValue& value) = 0;
};

// The store in a folder (kr_os::RegistryStore). Every read loads the file anew and every change
// is saved at once, so changes that another program (the plug-in's registration) made in between
// are kept. A store that cannot be read has no keys, and changes to it fail.
class FileRegistry : public AbstractRegistry {
public:
    explicit FileRegistry(std::string folder) : folder_(std::move(folder)) {}

    bool key_exists(const std::string& path) const override;
    std::vector<std::string> subkey_names(const std::string& path) const override;
    std::optional<kr_os::RegistryValue> value(const std::string& key_path, const std::string& name) const override;
    bool create_key(const std::string& path) override;
    bool set_value(const std::string& key_path, const std::string& name, const kr_os::RegistryValue& value) override;

private:
    std::string folder_;
};

// A registry without keys that keeps nothing, for a user without an application-data folder:
// every test answers "not there" and every change fails.
class EmptyRegistry : public AbstractRegistry {
public:
    bool key_exists(const std::string&) const override { return false; }
    std::vector<std::string> subkey_names(const std::string&) const override { return {}; }
    std::optional<kr_os::RegistryValue> value(const std::string&, const std::string&) const override
    {
        return std::nullopt;
    }
    bool create_key(const std::string&) override { return false; }
    bool set_value(const std::string&, const std::string&, const kr_os::RegistryValue&) override { return false; }
};

// The store in the user's application-data folder (the file the plug-in's registration writes
// too); an EmptyRegistry when there is no such folder.
std::unique_ptr<AbstractRegistry> open_user_registry();

}  // namespace desktop
