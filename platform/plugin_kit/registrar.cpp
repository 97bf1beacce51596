/*
 * Walks a tree of key descriptions, each parent before its subkeys, to write it into the registry
 * store or to delete it again. The path grows by one name at each level.
 */
#include "plugin_kit/registrar.h"

namespace FB {

namespace {

bool register_key(kr_os::RegistryStore& store, const std::string& parent, const RegistryScriptKey& key)
{
    // Roots come with an empty parent and get no leading backslash: "A" with subkey "B" gives "A",
    // then "A\B".
    const std::string path = parent.empty() ? key.name : parent + "\\" + key.name;
    // Deleted before it is created, or values the script does not name would stay.
    if (key.replace)
        store.delete_key(path);
    // A failure ends the whole walk; keys already written stay in the store.
    if (!store.create_key(path))
        return false;
    for (const auto& [name, value] : key.values)
        store.set_value(path, name, value);
    for (const RegistryScriptKey& subkey : key.subkeys)
        if (!register_key(store, path, subkey))
            return false;
    return true;
}

void unregister_key(kr_os::RegistryStore& store, const std::string& parent, const RegistryScriptKey& key)
{
    const std::string path = parent.empty() ? key.name : parent + "\\" + key.name;
    if (!key.shared) {
        store.delete_key(path);
        return;
    }
    // A shared key keeps its own values too.
    for (const RegistryScriptKey& subkey : key.subkeys)
        unregister_key(store, path, subkey);
}

}  // namespace

bool register_script(kr_os::RegistryStore& store, const std::vector<RegistryScriptKey>& roots)
{
    for (const RegistryScriptKey& root : roots)
        if (!register_key(store, std::string(), root))
            return false;
    return true;
}

void unregister_script(kr_os::RegistryStore& store, const std::vector<RegistryScriptKey>& roots)
{
    for (const RegistryScriptKey& root : roots)
        unregister_key(store, std::string(), root);
}

}  // namespace FB
