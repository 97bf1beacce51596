#pragma once
// File names of the update service's answer as paths inside the installation folder, and the
// names the run makes beside them. Stateless.

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

// The name with every "\" turned into "/" when it names a place strictly inside the
// installation folder; nothing for an empty name, an absolute one ("/x", "\x"), one with a
// root or drive name ("C:", "//server"), a "." or ".." element, an empty element, or a NUL.
// An answer must never make the run write or delete outside the installation.
std::optional<boost::filesystem::path> installation_relative_path(const std::string& name);

// A new hidden name in the target's folder for a file or folder that is made complete there
// before it is renamed over the target ("purpose" tells the leftovers of an interrupted run
// apart). Renaming within one folder never crosses file systems.
boost::filesystem::path sibling_path(const boost::filesystem::path& target, const char* purpose);
