#include "Updater/relative_path.h"

#include <algorithm>

std::optional<boost::filesystem::path> installation_relative_path(const std::string& name)
{
    std::string generic = name;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    if (generic.empty() || generic.front() == '/' || generic.find('\0') != std::string::npos)
        return std::nullopt;

    size_t begin = 0;
    for (;;) {
        const size_t end = std::min(generic.find('/', begin), generic.size());
        const std::string element = generic.substr(begin, end - begin);
        // A drive or stream name ("C:", "file:stream") changes what Windows-written answers mean.
        if (element.empty() || element == "." || element == ".." || element.find(':') != std::string::npos)
            return std::nullopt;
        if (end == generic.size())
            break;
        begin = end + 1;
    }
    return boost::filesystem::path(generic);
}
