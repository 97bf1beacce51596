#include "program_starter.h"

#include <algorithm>

#include "os/process.h"

namespace desktop {

int DetachedProgramStarter::start(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::string& working_folder)
{
    const pid_t pid = kr_os::start_detached(program, arguments, working_folder);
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
