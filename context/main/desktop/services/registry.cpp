/*
 * Maps the registry interface onto a store file that is opened afresh for each call, so no state
 * but the folder's path is kept between calls. Reads turn a store that cannot be opened into an
 * empty answer; changes go through open, change and save, and succeed only if all three do.
 */
#include "registry.h"

#include "os/user_folders.h"

namespace desktop {

bool FileRegistry::key_exists(const std::string& path) const
{
    const std::optional<kr_os::RegistryStore> store = kr_os::RegistryStore::open(folder_);
    return store && store->key_exists(path);
}

std::vector<std::string> FileRegistry::subkey_names(const std::string& path) const
{
    const std::optional<kr_os::RegistryStore> store = kr_os::RegistryStore::open(folder_);
    return store ? store->subkey_names(path) : std::vector<std::string>();
}

std::optional<kr_os::RegistryValue> FileRegistry::value(const std::string& key_path, const std::string& name) const
{
    const std::optional<kr_os::RegistryStore> store = kr_os::RegistryStore::open(folder_);
    return store ? store->value(key_path, name) : std::nullopt;
}

bool FileRegistry::create_key(const std::string& path)
{
    std::optional<kr_os::RegistryStore> store = kr_os::RegistryStore::open(folder_);
    if (!store)
        return false;
    // An existing key needs no save, so the file is not rewritten for nothing.
    if (store->key_exists(path))
        return true;
    return store->create_key(path) && store->save();
}

bool FileRegistry::set_value(const std::string& key_path, const std::string& name, const kr_os::RegistryValue& value)
{
    std::optional<kr_os::RegistryStore> store = kr_os::RegistryStore::open(folder_);
    // The save comes last and is skipped when the value could not be set, so a refused change does
    // not rewrite the file.
    return store && store->set_value(key_path, name, value) && store->save();
}

std::unique_ptr<AbstractRegistry> open_user_registry()
{
    std::string folder;
    if (!kr_os::user_data_folder(folder))
        return std::make_unique<EmptyRegistry>();
    return std::make_unique<FileRegistry>(folder);
}

}  // namespace desktop
