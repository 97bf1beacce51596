#pragma once
// The version of the step interface this core is built with, and the client's build number:
// the shell's start-up block must carry the same four numbers, or the core refuses to start.

#include <cstdint>

namespace kr_interface {

constexpr uint16_t kVersion[4] = {1, 4, 1, 47};
// The build number the Player reports to the manager unless the start-up block names another.
constexpr int32_t kBuildNumber = 59851;

}  // namespace kr_interface
