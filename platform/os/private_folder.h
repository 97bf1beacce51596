#pragma once
// Folders that only this user can reach, for files another program is started from. Any thread;
// two threads must not prepare or empty the same folder at once.

#include <functional>
#include <string>
#include <system_error>

namespace kr_os {

// Makes "<parent>/<name>" a folder that only this user can read, write and enter: creates it
// with mode 0700, or takes an existing one only when it is a real folder (not a symbolic link)
// owned by this user, whose mode is then set to 0700. Anything else there was put by someone
// else (or points elsewhere) and is refused with EPERM, so nobody can pre-create the folder or
// redirect it. The name must be a plain file name. The parent should itself be private
// (runtime_folder). On success the folder's path is in folder.
std::error_code make_private_folder(const std::string& parent, const std::string& name, std::string& folder);

// Removes every entry of the folder with everything below it. Symbolic links are removed as
// links, never followed, so a link cannot make this remove files elsewhere. An entry that
// cannot be removed is reported to on_failure with its path, and the next one follows.
void remove_folder_entries(const std::string& folder,
                           const std::function<void(const std::string& path, const std::error_code& error)>& on_failure);

}  // namespace kr_os
