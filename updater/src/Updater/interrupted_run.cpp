// What a run stopped by force (a kill, a power loss) left in the installation, finished by the
// next run before its own work: a commit it had begun is undone from its backup, and its backup
// folder and the files it made beside their places are removed.
//
// A run that had not begun its commit changed nothing in the installation. One whose backup
// was not whole wrote no record of its commit: what it put in place stays, and the next run's
// own update puts every listed file right, as it does for any file that differs from the
// release.

#include <boost/filesystem/operations.hpp>

#include <vector>

#include "Updater/commit_journal.h"
#include "Updater/relative_path.h"
#include "Updater/run_log.h"
#include "Updater/updater.h"

namespace fs = boost::filesystem;

namespace {

// The names of the installation that earlier runs left: their backup folders at the top, and
// anywhere below the files and folders they made beside their places. Links are not followed;
// a folder that cannot be read is passed over.
struct Leftovers {
    std::vector<fs::path> backup_folders;  // relative to the installation
    std::vector<fs::path> beside_places;   // full paths
};

Leftovers find_leftovers(const fs::path& installation)
{
    Leftovers found;
    boost::system::error_code error;
    fs::recursive_directory_iterator it(installation, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        boost::system::error_code status_error;
        const bool is_folder = fs::is_directory(it->symlink_status(status_error));
        if (is_folder && it.depth() == 0 && is_backup_folder_name(name)) {
            found.backup_folders.push_back(name);
            it.disable_recursion_pending();
        } else if (is_sibling_name(name)) {
            found.beside_places.push_back(it->path());
            it.disable_recursion_pending();
        }
    }
    if (error)
        KR_LOG_RUN(KR_LOG_WARNING, "Cannot look through %s for what an earlier update left: %s",
                   installation.generic_string().c_str(), error.message().c_str());
    return found;
}

}  // namespace

void Updater::finish_interrupted_run()
{
    const Leftovers leftovers = find_leftovers(base_directory_);
    if (leftovers.backup_folders.empty() && leftovers.beside_places.empty())
        return;
    KR_LOG_RUN(KR_LOG_WARNING, "An earlier update did not end, finishing it");
    for (const fs::path& backup_name : leftovers.backup_folders)
        undo_interrupted_commit(backup_name);
    for (const fs::path& path : leftovers.beside_places) {
        if (!remove_all(path))
            KR_LOG_RUN(KR_LOG_ERROR, "Cannot remove %s", path.generic_string().c_str());
    }
    for (const fs::path& backup_name : leftovers.backup_folders)
        remove_backup(backup_name);
}

void Updater::undo_interrupted_commit(const fs::path& backup_name)
{
    const auto journal = read_commit_journal(base_directory_ / backup_name);
    if (!journal)
        return;  // the run had put nothing in place
    auto changed = std::make_shared<file_list>();
    for (const fs::path& name : *journal) {
        if (differs_from_backup(name, backup_name)) {
            file_info_s entry;
            entry.filename = name;
            changed->push_back(entry);
        }
    }
    KR_LOG_RUN(KR_LOG_INFO, "Restoring %zu entries from the backup %s of the earlier update", changed->size(),
               backup_name.generic_string().c_str());
    // What cannot be restored is put right by this run's own update.
    if (!rollback(changed, backup_name))
        KR_LOG_RUN(KR_LOG_ERROR, "Not every entry of the earlier update could be restored");
}

// Only a file can be compared cheaply; a folder is restored whole.
bool Updater::differs_from_backup(const fs::path& name, const fs::path& backup_name)
{
    const fs::path present = base_directory_ / name;
    const fs::path saved = base_directory_ / backup_name / name;
    boost::system::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(present, error)) || !fs::is_regular_file(fs::symlink_status(saved, error)))
        return true;
    return calculate_md5(present) != calculate_md5(saved);
}
