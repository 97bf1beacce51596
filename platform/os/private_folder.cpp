/*
 * Prepares a folder for this user alone and empties folders entry by entry. make_private_folder
 * tries mkdir first and inspects what is there only on EEXIST, so creating the folder and testing
 * for it are one step. Failures come back as error codes or go to the callback.
 */
#include "os/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace kr_os {

namespace {

constexpr mode_t kPrivateMode = 0700;

// Must directly follow the failed call, before anything else can change errno.
std::error_code last_error()
{
    return std::error_code(errno, std::generic_category());
}

bool is_plain_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::error_code make_private_folder(const std::string& parent, const std::string& name, std::string& folder)
{
    if (parent.empty() || !is_plain_name(name))
        return std::make_error_code(std::errc::invalid_argument);
    const std::string path = parent + "/" + name;
    if (mkdir(path.c_str(), kPrivateMode) != 0) {
        if (errno != EEXIST)
            return last_error();
        struct stat status {};
        // lstat reports a symbolic link as itself, so S_ISDIR below refuses even a link to a
        // folder of ours.
        if (lstat(path.c_str(), &status) != 0)
            return last_error();
        if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid())
            return std::make_error_code(std::errc::operation_not_permitted);
        // Ours, but perhaps left readable by an older run or another umask.
        if ((status.st_mode & 07777) != kPrivateMode && chmod(path.c_str(), kPrivateMode) != 0)
            return last_error();
    }
    folder = path;
    return std::error_code();
}

void remove_folder_entries(const std::string& folder,
                           const std::function<void(const std::string& path, const std::error_code& error)>& on_failure)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    if (error) {
        on_failure(folder, error);
        return;
    }
    // A failed increment turns entry into the end iterator, so the loop stops and the error is
    // reported after it.
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        // remove_all looks at each entry without following links: a link goes, its target stays.
        std::error_code removal;
        fs::remove_all(entry->path(), removal);
        if (removal)
            on_failure(entry->path().string(), removal);
    }
    if (error)
        on_failure(folder, error);
}

}  // namespace kr_os
