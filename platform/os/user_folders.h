#pragma once
// The user's folders of the client on Linux. Any thread.

#include <string>

namespace kr_os {

// The client's per-user application-data folder ("desktop.log", "settings.ini", crash data):
// "$XDG_CONFIG_HOME/Korvane" when XDG_CONFIG_HOME is an absolute path, else
// "~/.config/Korvane". Missing folders on the way are created with mode 0700. False, with
// folder untouched, when no home folder is known or a folder cannot be created.
bool user_data_folder(std::string& folder);

// The user's folder for run-time files such as locks: $XDG_RUNTIME_DIR when it is an absolute
// path of an existing folder, else user_data_folder. False, with folder untouched, when neither
// is available.
bool runtime_folder(std::string& folder);

}  // namespace kr_os
