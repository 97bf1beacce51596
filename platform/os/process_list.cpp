/*
 * Looks for a process by walking the numeric folders of /proc and comparing names without regard
 * to case. The comm comparison comes first, and status is read only for a name that matches. A
 * process may end during the walk; if its files can then no longer be read, it counts as not
 * running.
 */
#include "os/process_list.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace kr_os {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

bool is_process_folder(const char* name)
{
    // An empty name would pass the loop below untested.
    if (!*name)
        return false;
    for (; *name; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    }
    return true;
}

// From /proc/<pid>/status: the process has not ended ("State:" is neither zombie nor dead)
// and its real user id ("Uid:", the first of four) is ours.
bool is_live_process_of_this_user(const std::string& folder)
{
    std::ifstream status(folder + "/status");
    bool live = false, ours = false;
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) {
            // 6 is the length of "State:"; when a tab and then S follow, the search gives index 7,
            // the letter S.
            const size_t state = line.find_first_not_of(" \t", 6);
            live = state != std::string::npos && line[state] != 'Z' && line[state] != 'X';
        } else if (line.rfind("Uid:", 0) == 0) {
            // strtoul skips the leading tab and stops after the first number, so 1000 followed by
            // 1001 gives 1000.
            ours = std::strtoul(line.c_str() + 4, nullptr, 10) == ::getuid();
        }
    }
    return live && ours;
}

}  // namespace

// The calling process is not left out: asking for its own name finds itself.
bool is_process_running(const std::string& name)
{
    std::unique_ptr<DIR, DirectoryCloser> proc(opendir("/proc"));
    if (!proc)
        return false;
    while (const dirent* entry = readdir(proc.get())) {
        if (!is_process_folder(entry->d_name))
            continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        std::ifstream comm(folder + "/comm");
        std::string command;
        if (std::getline(comm, command) && strcasecmp(command.c_str(), name.c_str()) == 0 &&
            is_live_process_of_this_user(folder))
            return true;
    }
    return false;
}

}  // namespace kr_os
