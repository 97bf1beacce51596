#pragma once
// Looking for running programs by name. Any thread.

#include <string>

namespace kr_os {

// True when a process of the calling user (its real user id equals ours) runs under the
// command name (/proc/<pid>/comm, which the kernel cuts to 15 bytes), ignoring the case of
// ASCII letters. A process that has ended but is not reaped yet (a zombie) does not run, nor
// does another user's process of the same name. Opens no process and needs no privilege;
// processes that end during the walk are skipped.
bool is_process_running(const std::string& name);

}  // namespace kr_os
