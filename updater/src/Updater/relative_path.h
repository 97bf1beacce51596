#pragma once
// File names of the update service's answer as paths inside the installation folder. Stateless.

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

// The name with every "\" turned into "/" when it names a place strictly inside the
// installation folder; nothing for an empty name, an absolute one ("/x", "\x"), one with a
// root or drive name ("C:", "//server"), a "." or ".." element, an empty element, or a NUL.
// An answer must never make the run write or delete outside the installation.
std::optional<boost::filesystem::path> installation_relative_path(const std::string& name);
