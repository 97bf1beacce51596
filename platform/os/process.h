#pragma once
// Starting other programs. Any thread.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kr_os {

// Starts the program (a path; no search of PATH) with the arguments, each handed to it as
// exactly one argument: nothing is parsed or quoted, so no character of an argument can add or
// split arguments. The child runs in a session of its own with default signal handling and
// inherits our environment; it starts in working_folder, or in ours when that is empty.
// The caller does not wait for it: meant for hand-overs after which the caller ends soon (an
// ended child that the caller outlives stays a zombie until the caller ends too, unless a
// child_reaper collects it).
// The child's process id, or -1 when it could not be started.
pid_t start_detached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& working_folder = std::string());

}  // namespace kr_os
