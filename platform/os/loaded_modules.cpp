#include "os/loaded_modules.h"

#include <fstream>
#include <set>
#include <sstream>

namespace kr_os {

namespace {

constexpr const char* kOwnMaps = "/proc/self/maps";
// Address range, permissions, offset, device and inode come before the path.
constexpr int kFieldsBeforePath = 5;
// The kernel marks a mapped file that was removed after it was mapped.
constexpr const char* kDeletedSuffix = " (deleted)";

// The mapped file's path of one maps line, or "" when the line maps no file.
std::string mapped_path(const std::string& line)
{
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < kFieldsBeforePath; ++i)
        if (!(fields >> field))
            return std::string();
    fields >> std::ws;
    std::string path;
    std::getline(fields, path);
    if (path.empty() || path.front() != '/')
        return std::string();
    const std::string deleted = kDeletedSuffix;
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.erase(path.size() - deleted.size());
    return path;
}

}  // namespace

std::vector<std::string> module_names_in_maps(const std::string& maps_text)
{
    std::vector<std::string> names;
    std::set<std::string> seen_paths;
    std::istringstream lines(maps_text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string path = mapped_path(line);
        if (path.empty() || !seen_paths.insert(path).second)
            continue;
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
}

std::vector<std::string> loaded_module_names()
{
    std::ifstream maps(kOwnMaps);
    if (!maps)
        return {};
    std::ostringstream text;
    text << maps.rdbuf();
    return module_names_in_maps(text.str());
}

}  // namespace kr_os
