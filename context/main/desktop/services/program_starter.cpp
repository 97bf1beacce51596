#include "program_starter.h"

#include <algorithm>


namespace desktop {

int DetachedProgramStarter::start(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::string& working_folder, const kr_os::environment_variables& variables)
{
    const pid_t pid = kr_os::start_detached(program, arguments, working_folder, variables);
    std::lock_guard<std::mutex> lock(mutex_);
    // Reapers of programs that have ended are done; the list holds the running ones.
    reapers_.erase(std::remove_if(reapers_.begin(), reapers_.end(),
                                  [](const std::unique_ptr<kr_os::child_reaper>& reaper) { return reaper->collected(); }),
                   reapers_.end());
    if (pid > 0)
        reapers_.push_back(std::make_unique<kr_os::child_reaper>(pid));
    return static_cast<int>(pid);
}

}  // namespace desktop
