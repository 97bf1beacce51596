#pragma once
// A program starter that records each start instead of making a process.

#include <string>
#include <vector>

#include "program_starter.h"

struct RecordedStart {
    std::string program;
    std::vector<std::string> arguments;
    std::string working_folder;
    kr_os::environment_variables variables;
};

class RecordingStarter : public desktop::AbstractProgramStarter {
public:
    int start(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& working_folder, const kr_os::environment_variables& variables) override
    {
        starts.push_back({program, arguments, working_folder, variables});
        return result;
    }

    std::vector<RecordedStart> starts;
    int result = 4242;  // a process id, or -1 for a start that fails
};
