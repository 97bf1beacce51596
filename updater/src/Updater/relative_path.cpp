#include "Updater/relative_path.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <climits>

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

namespace {

// Short enough that a name beside a file stays within the file system's 255 bytes for any file.
constexpr size_t kKeptNameBytes = 200;
constexpr const char* kUniqueModel = "%%%%-%%%%-%%%%";
// What a name beside a file adds at most: ".", ".", the unique part, "." and the longest purpose.
constexpr size_t kSiblingExtraBytes = 3 + 14 + 7;

}  // namespace

bool fits_the_file_system(const boost::filesystem::path& base, const boost::filesystem::path& relative)
{
    for (const boost::filesystem::path& element : relative) {
        if (element.size() > NAME_MAX)
            return false;
    }
    return (base / relative).size() + kSiblingExtraBytes < PATH_MAX;
}

std::optional<boost::filesystem::path> non_folder_on_the_way(const boost::filesystem::path& base,
                                                             const boost::filesystem::path& folder)
{
    namespace fs = boost::filesystem;
    fs::path relative;
    for (const fs::path& element : folder) {
        relative /= element;
        boost::system::error_code error;
        const fs::file_type type = fs::symlink_status(base / relative, error).type();
        if (type == fs::file_not_found || error)
            return std::nullopt;
        if (type != fs::directory_file)
            return relative;
    }
    return std::nullopt;
}

boost::filesystem::path sibling_path(const boost::filesystem::path& target, const char* purpose)
{
    const std::string name = target.filename().string().substr(0, kKeptNameBytes);
    const std::string unique = boost::filesystem::unique_path(kUniqueModel).string();
    return target.parent_path() / ("." + name + "." + unique + "." + purpose);
}
