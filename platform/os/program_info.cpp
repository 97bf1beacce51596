/*
 * Answers questions about the running process from the /proc/self entries that Linux provides,
 * next to a plain string helper that cuts a path at its last slash.
 */
#include "os/program_info.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kr_os {

bool program_path(std::string& path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink adds no terminator and cuts a long target silently, so a result that fills the
    // buffer counts as failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer))
        return false;
    path.assign(buffer, static_cast<size_t>(length));
    return true;
}

std::string folder_of(const std::string& path)
{
    const size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

bool debugger_attached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The 10 is the length of "TracerPid:"; strtol skips the blank after it, and 0 means no
    // tracer.
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    return false;
}

}  // namespace kr_os
