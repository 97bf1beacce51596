#pragma once
// Starting another program detached. Any thread.
// (The same shape as the shell's process start; the two are to be folded into one.)

#include <sys/types.h>

#include <string>
#include <vector>

namespace kr_os {

// Starts the program (a path; PATH is not searched) with each argument handed over as exactly
// one argument, nothing parsed or quoted. The child gets a session of its own and default
// signal handling, and starts in working_folder (ours when empty). Not waited for.
// The child's process id, or -1 when it could not be started.
pid_t spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& working_folder = std::string());

}  // namespace kr_os
