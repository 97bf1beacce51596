#pragma once
// Starts the other programs of the client (the updater, the configurator, the desktop's URL
// opener): an interface so that tests record the argument vectors instead.
//
// Threads: any thread.

#include <string>
#include <vector>

namespace desktop {

class AbstractProgramStarter {
public:
    virtual ~AbstractProgramStarter() = default;
    // Starts the program (a path) with the arguments, each handed over as exactly one argument,
    // in working_folder (ours when empty), and does not wait for it. The process id, or -1 when
    // it could not be started.
    virtual int start(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_folder) = 0;
};

// Starts detached processes through the OS layer.
class DetachedProgramStarter final : public AbstractProgramStarter {
public:
    int start(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& working_folder) override;
};

}  // namespace desktop
