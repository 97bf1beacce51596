#pragma once
// Registration of the module: a tree of registry keys written into the registry store on
// registration and taken out again on unregistration.

#include <string>
#include <utility>
#include <vector>

#include "os/registry_store.h"

namespace FB {

struct RegistryScriptKey {
    // One key name, or several joined by '\' for a path of keys.
    std::string name;
    // A parent that other modules use too: unregistration removes only what the script puts
    // below it. Every other key goes with everything below it.
    bool shared = false;
    // Cleared of what an earlier registration left before it is written again.
    bool replace = false;
    // Value name and value; the name "" is the key's default value.
    std::vector<std::pair<std::string, kr_os::RegistryValue>> values;
    std::vector<RegistryScriptKey> subkeys;
};

// Writes the keys below the store's roots; false when a key cannot be written (a malformed
// name). The caller saves the store.
bool register_script(kr_os::RegistryStore& store, const std::vector<RegistryScriptKey>& roots);
// Removes the keys that register_script writes, keeping the shared ones.
void unregister_script(kr_os::RegistryStore& store, const std::vector<RegistryScriptKey>& roots);

}  // namespace FB
