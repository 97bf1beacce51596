#include "program_starter.h"

#include "os/process.h"

namespace desktop {

int DetachedProgramStarter::start(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::string& working_folder)
{
    return static_cast<int>(kr_os::start_detached(program, arguments, working_folder));
}

}  // namespace desktop
