#pragma once
// File names of the update service's answer as paths inside the installation folder, and the
// names the run makes in it: its backup folder and the files and folders it makes beside their
// places. A run stopped by force leaves these, so the next one must know them by their names.
// Stateless.

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

// The name with every "\" turned into "/" when it names a place strictly inside the
// installation folder; nothing for an empty name, an absolute one ("/x", "\x"), one with a
// root or drive name ("C:", "//server"), a "." or ".." element, an empty element, or a NUL.
// An answer must never make the run write or delete outside the installation.
std::optional<boost::filesystem::path> installation_relative_path(const std::string& name);

// What a name beside a target is made for.
enum class SiblingPurpose {
    staged,   // a downloaded file waiting to be renamed over its place
    restore,  // a copy from the backup waiting to be renamed over its place
    aside,    // the present entry stepped aside while a restored folder takes its place
};

// Whether the installation folder joined with the name, and the names the run makes beside it
// (sibling_path), stay within what the file system takes: every element at most NAME_MAX
// bytes, the whole path below PATH_MAX.
bool fits_the_file_system(const boost::filesystem::path& base, const boost::filesystem::path& relative);

// The first element on the way to the folder (relative to base) that stands there as
// something other than a folder, or nothing: no folder can be made through it.
std::optional<boost::filesystem::path> non_folder_on_the_way(const boost::filesystem::path& base,
                                                             const boost::filesystem::path& folder);

// A new hidden name in the target's folder for a file or folder that is made complete there
// before it is renamed over the target. Renaming within one folder never crosses file systems.
boost::filesystem::path sibling_path(const boost::filesystem::path& target, SiblingPurpose purpose);
// True for a file name sibling_path makes, whatever its target and purpose.
bool is_sibling_name(const std::string& name);

// A new random name for a run's backup folder at the top of the installation: four groups of
// four lower-case hexadecimal digits joined by "-".
boost::filesystem::path backup_folder_name();
// True for a name backup_folder_name makes.
bool is_backup_folder_name(const std::string& name);
