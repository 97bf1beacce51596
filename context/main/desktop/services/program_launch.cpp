/*
 * Hands work to two other programs in the client's folder. Update checks its inputs first, then
 * has PrepareCopyFolder make and empty a private folder, CopyUpdaterFiles fill it, and the starter
 * run the copy found there; the order matters because each step uses the path or the files the one
 * before it left. StartKorvaneConfigurator is simpler and runs its program in place. Both pass the
 * launch URL in the environment and take a start result of zero or less as failure, which goes to
 * the log.
 */
#include "program_launch.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/version.h"
#include "desktop/program_arguments.h"
#include "logger/logger.h"
#include "os/private_folder.h"

namespace desktop {

namespace fs = std::filesystem;

namespace {

// The libraries the updater copy may need beside it: the extension must be exactly this.
constexpr const char* kLibraryExtension = ".so";

// Picks the directory entries that CopyUpdaterFiles takes along. Only the last extension counts,
// so "libssl.so" is copied while "libssl.so.3", whose extension is ".3", is not.
bool is_updater_file(const fs::directory_entry& entry)
{
    std::error_code error;
    // The overload with an error code does not throw; an entry that cannot be examined yields
    // false and is passed over.
    if (!entry.is_regular_file(error))
        return false;
    const fs::path name = entry.path().filename();
    return name == kUpdaterFileName || name.extension() == kLibraryExtension;
}

}  // namespace

bool PathExists(const std::string& path)
{
    std::error_code error;
    // Symbolic links are followed, so a link whose target is gone counts as missing.
    const fs::file_status status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

UpdaterLauncher::UpdaterLauncher(std::string program_folder, std::string temporary_parent, ClientIdentity identity,
                                 AbstractProgramStarter& starter)
    : program_folder_(std::move(program_folder)),
      temporary_parent_(std::move(temporary_parent)),
      identity_(std::move(identity)),
      starter_(starter)
{
}

// All inputs and the installed updater are checked before the copy folder is touched, so a call
// turned down here leaves the files of an earlier update where they are.
void UpdaterLauncher::Update(const std::string& update_address, const std::string& launch_url,
                             const std::string& language)
{
    KR_LOG(KR_LOG_INFO, "Updating Korvane application from version [%s][%s]", identity_.software_id.c_str(),
           kr_version::kClientVersionText);
    if (update_address.empty()) {
        KR_LOG(KR_LOG_ERROR, "Update with wrong param: url is empty!");
        return;
    }
    if (launch_url.empty()) {
        KR_LOG(KR_LOG_ERROR, "Update with wrong param: player_launch_url is empty!");
        return;
    }
    if (program_folder_.empty()) {
        KR_LOG(KR_LOG_ERROR, "Failed to get Korvane dir!");
        return;
    }
    const std::string updater = program_folder_ + "/" + kUpdaterFileName;
    if (!PathExists(updater)) {
        KR_LOG(KR_LOG_ERROR, "Something went wrong during updating! The %s doesn't exist!", updater.c_str());
        return;
    }
    std::string copy_folder;
    // PrepareCopyFolder must run first: it sets copy_folder, which CopyUpdaterFiles and the start
    // below use. Both have logged their own failure, so nothing is added here.
    if (!PrepareCopyFolder(copy_folder) || !CopyUpdaterFiles(copy_folder))
        return;

    // Each value is one argument, so a value holding blanks, quotes or option names cannot add
    // options. The launch URL goes in the environment, where other users cannot read its
    // credentials.
    const std::vector<std::string> arguments = {
        "-host", update_address, "-software", identity_.software_id, "-version", std::to_string(identity_.build_number),
        "-path", program_folder_, "-language", language,
    };
    // The copy is what runs, with the copy folder as its working folder, while -path still names
    // the installed folder.
    const std::string copy = copy_folder + "/" + kUpdaterFileName;
    const int started = starter_.start(copy, arguments, copy_folder, {{kLaunchUrlVariable, launch_url}});
    if (started <= 0)
        KR_LOG(KR_LOG_ERROR, "Failed to run %s with ShellExecute error %d", copy.c_str(), started);
}

bool UpdaterLauncher::PrepareCopyFolder(std::string& copy_folder) const
{
    // No system call has failed at this point, so an error code is made up to give the log line
    // the same form as the others.
    if (temporary_parent_.empty()) {
        const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
        KR_LOG(KR_LOG_ERROR, "Getting temp path failed with error (%d) %s", missing.value(), missing.message().c_str());
        return false;
    }
    // Used for the log only; the path to work with is the one make_private_folder puts into
    // copy_folder.
    const std::string wanted = temporary_parent_ + "/" + kUpdaterCopyFolderName;
    if (const std::error_code error = kr_os::make_private_folder(temporary_parent_, kUpdaterCopyFolderName, copy_folder)) {
        KR_LOG(KR_LOG_ERROR, "Create temp path (%s) failed with error (%d) %s", wanted.c_str(), error.value(),
               error.message().c_str());
        return false;
    }
    // What an earlier update left is removed, so that the copy holds only this installation's files.
    kr_os::remove_folder_entries(copy_folder, [](const std::string& path, const std::error_code& error) {
        KR_LOG(KR_LOG_ERROR, "Remove all %s failed with error (%d) %s", path.c_str(), error.value(), error.message().c_str());
    });
    // Entries that could not be removed are logged but do not stop the update; a leftover file
    // with the name of a copied one is overwritten later.
    return true;
}

bool UpdaterLauncher::CopyUpdaterFiles(const std::string& copy_folder) const
{
    std::error_code error;
    fs::directory_iterator entry(program_folder_, error);
    // Only the top level of the folder is walked. A failed increment ends the loop through error,
    // which is why error is looked at again after it.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        if (!is_updater_file(*entry))
            continue;
        // Kept apart from error, which belongs to the walk and decides whether the loop goes on.
        std::error_code copy_error;
        fs::copy_file(entry->path(), fs::path(copy_folder) / entry->path().filename(),
                      fs::copy_options::overwrite_existing, copy_error);
        if (copy_error) {
            KR_LOG(KR_LOG_ERROR, "Copying %s failed with error (%d) %s", entry->path().c_str(), copy_error.value(),
                   copy_error.message().c_str());
            // One failed copy gives up the whole update, since an updater without one of its
            // libraries might not start. Files already copied stay until PrepareCopyFolder next
            // empties the folder.
            return false;
        }
    }
    if (error) {
        KR_LOG(KR_LOG_ERROR, "Copying %s failed with error (%d) %s", program_folder_.c_str(), error.value(),
               error.message().c_str());
        return false;
    }
    return true;
}

bool StartKorvaneConfigurator(const std::string& program_folder, const std::string& language,
                              const std::string& launch_url, AbstractProgramStarter& starter)
{
    if (program_folder.empty()) {
        KR_LOG(KR_LOG_WARNING, "Failed to start Korvane configurator (GetKorvaneDir)");
        return false;
    }
    // The launch URL goes in the environment, where other users cannot read its credentials.
    kr_os::environment_variables variables;
    // With an empty URL the variable is not passed at all, rather than passed with an empty value.
    if (!launch_url.empty())
        variables[kLaunchUrlVariable] = launch_url;
    // There is no PathExists test as in Update; a missing program has to show in the start result.
    // The empty working folder means the client's own.
    const int started = starter.start(program_folder + "/" + kConfiguratorFileName, {language}, std::string(), variables);
    if (started <= 0) {
        KR_LOG(KR_LOG_WARNING, "Failed to start Korvane configurator (CreateProcess). Error: %d", started);
        return false;
    }
    KR_LOG(KR_LOG_INFO, "Start Korvane configurator");
    return true;
}

}  // namespace desktop
