#include "Updater/relative_path.h"

#include <boost/filesystem/operations.hpp>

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

boost::filesystem::path sibling_path(const boost::filesystem::path& target, const char* purpose)
{
    // Short enough that the name stays within the file system's 255 bytes for any target.
    constexpr size_t kKeptNameBytes = 200;
    const std::string name = target.filename().string().substr(0, kKeptNameBytes);
    const std::string unique = boost::filesystem::unique_path("%%%%-%%%%-%%%%").string();
    return target.parent_path() / ("." + name + "." + unique + "." + purpose);
}
