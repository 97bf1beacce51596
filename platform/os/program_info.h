#pragma once
// Facts about the running program. Any thread.

#include <string>

namespace kr_os {

// The executable's full path (from /proc/self/exe); false when it cannot be read.
bool program_path(std::string& path);

// The folder of a path: the text before its last "/", without it ("" when there is none).
std::string folder_of(const std::string& path);

// True when a debugger (any tracer) is attached to this process.
bool debugger_attached();

}  // namespace kr_os
