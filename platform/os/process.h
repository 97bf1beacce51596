#pragma once
// Starting other programs. Any thread.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kr_os {

// Variables the started program finds in its environment besides ours (name to value); each
// replaces one of ours of the same name. The environment, unlike the arguments, is readable only
// by the same user: the way to hand over a secret.
using environment_variables = std::map<std::string, std::string>;

// Starts the program (a path; no search of PATH) with the arguments, each handed to it as
// exactly one argument: nothing is parsed or quoted, so no character of an argument can add or
// split arguments. The child runs in a session of its own with default signal handling and
// inherits our environment with the given variables set; it starts in working_folder, or in
// ours when that is empty.
// The caller does not wait for it: meant for hand-overs after which the caller ends soon (an
// ended child that the caller outlives stays a zombie until the caller ends too, unless a
// child_reaper collects it).
// The child's process id, or -1 when it could not be started.
pid_t start_detached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& working_folder = std::string(),
                     const environment_variables& variables = environment_variables());

}  // namespace kr_os
