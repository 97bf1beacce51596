/*
 * Stores each mark as an empty registry value: has_mark asks only whether the value can be read
 * and discards its text, while set_mark creates the key when needed.
 */
#include "user_program_key.h"

#include "registry_key.h"

namespace desktop {

bool UserProgramKey::has_mark(const std::string& value_name) const
{
    const RegistryKey key = RegistryKey::root(registry_, HKEY_CURRENT_USER, KEY_QUERY_VALUE).open(kUserProgramKey);
    std::string ignored;
    return key.read_string(value_name, ignored);
}

void UserProgramKey::set_mark(const std::string& value_name)
{
    RegistryKey key = RegistryKey::root(registry_, HKEY_CURRENT_USER, KEY_SET_VALUE).create(kUserProgramKey, KEY_SET_VALUE);
    key.write_empty_value(value_name);
}

}  // namespace desktop
