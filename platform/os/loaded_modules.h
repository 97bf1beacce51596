#pragma once
// The files mapped into this process: the shared libraries and the program itself, in place of
// a module snapshot. Any thread.

#include <string>
#include <vector>

namespace kr_os {

// The file names (without folder) of the files mapped into this process, each once, in the
// order of their first mapping; empty when the map cannot be read.
std::vector<std::string> loaded_module_names();

// The same from the text of a "/proc/<pid>/maps" file. Lines that are not mappings of a file
// (anonymous memory, "[heap]", malformed lines) are passed over.
std::vector<std::string> module_names_in_maps(const std::string& maps_text);

}  // namespace kr_os
