#pragma once
// Marks the client keeps for the user under "Software\Korvane" of the current user: values with
// no data whose presence is all that counts (a question answered, a warning shown). Registry
// failures read as "not marked", and a mark that cannot be written is silently lost.
//
// Threads: the player thread.

#include <string>

#include "registry.h"

namespace desktop {

constexpr const char* kUserProgramKey = "Software\\Korvane";

class UserProgramKey {
public:
    explicit UserProgramKey(AbstractRegistry& registry) : registry_(registry) {}

    bool has_mark(const std::string& value_name) const;
    void set_mark(const std::string& value_name);

private:
    AbstractRegistry& registry_;
};

}  // namespace desktop
