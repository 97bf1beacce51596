/*
 * Gives out keys that are a registry pointer, a path and access rights, with no handle behind
 * them. Each operation first checks that the key is open, and reading, listing and writing also
 * check the matching right, before the registry is asked. A failed open or create returns a key
 * without a registry that carries the error number.
 */
#include "registry_key.h"

#include <cstring>

namespace desktop {

namespace {

std::string joined(const std::string& path, const std::string& subkey)
{
    // An empty sub-key name stands for the key itself; otherwise "A" and "B" give "A\B".
    return subkey.empty() ? path : path + "\\" + subkey;
}

}  // namespace

RegistryKey RegistryKey::root(AbstractRegistry& registry, const std::string& root_name, uint32_t access)
{
    // The registry is not asked whether the root exists, so a root key counts as open even when
    // the store has no such section.
    return RegistryKey(&registry, root_name, access);
}

RegistryKey RegistryKey::failed(long error)
{
    // The default key has no registry, so is_open stays false whatever error is set.
    RegistryKey key;
    key.error_ = error;
    return key;
}

RegistryKey RegistryKey::open(const std::string& subkey) const
{
    if (!is_open())
        return failed(ERROR_EMPTY_KEY);
    const std::string path = joined(path_, subkey);
    if (!registry_->key_exists(path))
        return failed(ERROR_FILE_NOT_FOUND);
    return RegistryKey(registry_, path, access_);
}

RegistryKey RegistryKey::create(const std::string& subkey, uint32_t access) const
{
    if (!is_open())
        return failed(ERROR_EMPTY_KEY);
    const std::string path = joined(path_, subkey);
    if (!registry_->create_key(path))
        return failed(ERROR_WRITE_FAULT);
    return RegistryKey(registry_, path, access);
}

bool RegistryKey::read_string(const std::string& value_name, std::string& text) const
{
    if (!is_open() || (access_ & KEY_QUERY_VALUE) == 0)
        return false;
    const std::optional<kr_os::RegistryValue> value = registry_->value(path_, value_name);
    if (!value)
        return false;
    // Like a read into a zeroed buffer: the text ends at its first zero byte.
    text = value->type == kr_os::RegistryValue::Type::text ? value->text.substr(0, std::strlen(value->text.c_str()))
                                                           : std::string();
    return true;
}

std::vector<std::string> RegistryKey::subkey_names() const
{
    if (!is_open() || (access_ & KEY_ENUMERATE_SUB_KEYS) == 0)
        return {};
    return registry_->subkey_names(path_);
}

bool RegistryKey::write_empty_value(const std::string& value_name)
{
    // KEY_READ (0x20019) holds the query bit 0x1 and the enumerate bit 0x8 but not 0x2, so a key
    // opened with it can be read and listed but is refused here.
    if (!is_open() || (access_ & KEY_SET_VALUE) == 0)
        return false;
    return registry_->set_value(path_, value_name, kr_os::RegistryValue::empty());
}

void RegistryKey::close()
{
    *this = RegistryKey();
}

RegistryKey RegistrySubkeyIterator::next()
{
    // The names are fetched once, so sub-keys added during the walk are not visited.
    if (!names_read_) {
        names_ = parent_.subkey_names();
        names_read_ = true;
    }
    while (index_ < names_.size()) {
        // The index moves on before the result is known, so a key that fails to open is not tried
        // again.
        RegistryKey key = parent_.open(names_[index_++]);
        if (key.is_open())
            return key;
    }
    return RegistryKey();
}

}  // namespace desktop
