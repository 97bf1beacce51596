#pragma once
// Looking for running programs by name. Any thread.

#include <string>

namespace kr_os {

// True when a running process's command name (/proc/<pid>/comm, which the kernel cuts to 15
// bytes) equals the name, ignoring the case of ASCII letters. Opens no process and needs no
// privilege; processes that end during the walk are skipped.
bool is_process_running(const std::string& name);

}  // namespace kr_os
