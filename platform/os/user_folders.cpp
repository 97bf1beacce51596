/*
 * Works out the user's folders from the environment, with the password database as a fallback for
 * the home folder. Each lookup takes absolute paths only and passes an empty string up when it
 * finds none. The caller's folder is assigned last, once the result is known to be usable.
 */
#include "os/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kr_os {

namespace {

constexpr const char* kClientFolderName = "Korvane";
constexpr mode_t kPrivateFolderMode = 0700;

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    // getpwuid_r stores the entry's strings in this buffer, so pw_dir must be copied into the
    // returned string before the buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

std::string config_folder()
{
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // XDG base-directory rules: a relative XDG_CONFIG_HOME is ignored.
    if (config_home != nullptr && config_home[0] == '/')
        return config_home;
    const std::string home = home_folder();
    return home.empty() ? std::string() : home + "/.config";
}

bool make_folder(const std::string& path)
{
    if (mkdir(path.c_str(), kPrivateFolderMode) == 0)
        return true;
    struct stat status {};
    // errno is tested before stat can change it. EEXIST is also set for a plain file, hence the
    // folder test; stat follows links, so a link to a folder passes.
    return errno == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates every missing folder of the absolute path.
bool make_folders(const std::string& path)
{
    // The search starts at 1 to skip the root: /a/b makes /a here and /a/b after the loop.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (!make_folder(path.substr(0, slash)))
            return false;
    return make_folder(path);
}

}  // namespace

bool user_data_folder(std::string& folder)
{
    const std::string base = config_folder();
    if (base.empty())
        return false;
    const std::string path = base + "/" + kClientFolderName;
    if (!make_folders(path))
        return false;
    folder = path;
    return true;
}

bool runtime_folder(std::string& folder)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &status) == 0 && S_ISDIR(status.st_mode)) {
        folder = runtime;
        return true;
    }
    return user_data_folder(folder);
}

}  // namespace kr_os
