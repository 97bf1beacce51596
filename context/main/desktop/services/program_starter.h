#pragma once
// Starts the other programs of the client (the updater, the configurator, the desktop's URL
// opener): an interface so that tests record the argument vectors instead.
//
// Threads: any thread.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/child_reaper.h"
#include "os/process.h"

namespace desktop {

class AbstractProgramStarter {
public:
    virtual ~AbstractProgramStarter() = default;
    // Starts the program (a path) with the arguments, each handed over as exactly one argument,
    // and the variables set in its environment, in working_folder (ours when empty), and does
    // not wait for it. The process id, or -1 when it could not be started.
    virtual int start(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_folder, const kr_os::environment_variables& variables) = 0;
};

// Starts detached processes through the OS layer and collects each one when it ends (the URL
// opener ends at once, the configurator when the user closes it), so none stays a zombie while
// the client runs. The starter does not wait for them; programs still running when it goes
// run on.
class DetachedProgramStarter final : public AbstractProgramStarter {
public:
    int start(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& working_folder, const kr_os::environment_variables& variables) override;

private:
    std::mutex mutex_;  // guards reapers_: programs are started from the UI and the player thread
    std::vector<std::unique_ptr<kr_os::child_reaper>> reapers_;
};

}  // namespace desktop
