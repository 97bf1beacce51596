#include "os/process_list.h"

#include <dirent.h>
#include <strings.h>

#include <cctype>
#include <fstream>
#include <memory>

namespace kr_os {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

bool is_process_folder(const char* name)
{
    if (!*name)
        return false;
    for (; *name; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    }
    return true;
}

}  // namespace

bool is_process_running(const std::string& name)
{
    std::unique_ptr<DIR, DirectoryCloser> proc(opendir("/proc"));
    if (!proc)
        return false;
    while (const dirent* entry = readdir(proc.get())) {
        if (!is_process_folder(entry->d_name))
            continue;
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string command;
        if (std::getline(comm, command) && strcasecmp(command.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

}  // namespace kr_os
