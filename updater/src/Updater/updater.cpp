// The update run.

#include "Updater/updater.h"

#include <boost/filesystem/operations.hpp>

#include "Updater/relative_path.h"
#include "Updater/update_exception.h"
#include "logger/logger.h"

namespace fs = boost::filesystem;

namespace {

// The version that asks the service for its newest release: the largest signed 32-bit number.
constexpr const char* kNewestVersion = "2147483647";

// Every line of the run, also those of its steps, shows the run's name.
constexpr const char* kRunLogName = "Updater::update";
#define KR_LOG_RUN(level, ...) KR_LOG_AS(level, kRunLogName, __VA_ARGS__)

}  // namespace

// The files of the release downloaded beside their places. They are put in place together once
// every one has arrived whole and verified; what was not put in place is removed when the
// release goes.
class Updater::StagedRelease {
public:
    explicit StagedRelease(Updater& updater) : updater_(updater) {}
    ~StagedRelease()
    {
        for (const Staged& file : files_) {
            if (!file.committed)
                updater_.remove(file.staged);
        }
    }
    StagedRelease(const StagedRelease&) = delete;
    StagedRelease& operator=(const StagedRelease&) = delete;

    // A new name beside the entry's place; known before the download starts, so that a failed
    // download's part is removed as well.
    fs::path add(const file_info_s& entry, bool replaces)
    {
        const fs::path target = updater_.base_directory_ / entry.filename;
        files_.push_back(Staged{sibling_path(target, "new"), target, &entry, replaces});
        return files_.back().staged;
    }

    // Renames every staged file over its place, in list order; throws at the first that fails.
    void commit()
    {
        for (Staged& file : files_) {
            const std::string name = file.entry->filename.generic_string();
            boost::system::error_code error;
            if (!updater_.rename(file.staged, file.target, error)) {
                KR_LOG_RUN(KR_LOG_ERROR, "Cannot put %s in place: %s", name.c_str(), error.message().c_str());
                throw UpdateException("Cannot put the new " + name + " in place");
            }
            file.committed = true;
            if (file.replaces)
                KR_LOG_RUN(KR_LOG_INFO, "%s was successfully updated!", name.c_str());
            else
                KR_LOG_RUN(KR_LOG_INFO, "new %s has been added", name.c_str());
        }
    }

private:
    struct Staged {
        fs::path staged;
        fs::path target;
        const file_info_s* entry;
        bool replaces;
        bool committed = false;
    };

    Updater& updater_;
    std::vector<Staged> files_;
};

Updater::Updater(const server_info_s& server, const fs::path& base_directory, const progress_slot& slot,
                 const TransferSettings& transfer)
    : server_(server), base_directory_(base_directory), transfer_(transfer)
{
// GCC 12 takes the signal's empty slot-group key for uninitialised when it inlines the
// connection (a known false alarm about boost::optional).
#if !defined(__clang__)  // clang has no such warning
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    progress_signal_.connect(slot);
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

Updater::~Updater() = default;

void Updater::send(int32_t kind, int64_t value, const std::string& text)
{
    progress_signal_(event_update{kind, value, text});
}

void Updater::update()
{
    KR_LOG(KR_LOG_INFO, "Begin updating");
    KR_LOG(KR_LOG_DEBUG, "Base directory = %s", base_directory_.generic_string().c_str());
    KR_LOG(KR_LOG_INFO, "Gathering version information from %s", server_.host.c_str());
    send(UPDATER_EVENT_START);
    // An empty folder would make every file name relative to wherever the process runs.
    if (base_directory_.empty())
        throw UpdateException("The installation folder is not given");

    const std::string installed_answer = request_update_info(server_.host, server_.software, server_.version);
    KR_LOG(KR_LOG_DEBUG, "Version information obtained.\n[%s]\n%s", server_.host.c_str(), installed_answer.c_str());
    const file_list_ptr installed = parse_xml(installed_answer);
    KR_LOG(KR_LOG_INFO, "Parsing succeeded");
    if (installed->empty())
        KR_LOG(KR_LOG_WARNING, "Received version information has empty file list!");

    const std::string newest_answer = request_update_info(server_.host, server_.software, kNewestVersion);
    KR_LOG(KR_LOG_DEBUG, "New update information obtained.\n[%s]\n%s", server_.host.c_str(), newest_answer.c_str());
    const file_list_ptr newest = parse_xml(newest_answer);
    if (newest->empty())
        throw UpdateException("There are no files for update!");
    refuse_links(*installed);
    refuse_links(*newest);

    const fs::path backup_name = fs::unique_path("%%%%-%%%%-%%%%-%%%%");
    const fs::path backup_folder = base_directory_ / backup_name;
    if (!create_directory(backup_folder)) {
        KR_LOG(KR_LOG_ERROR, "Cannot create temporary directory for backup %s", backup_folder.generic_string().c_str());
        throw UpdateException("Cannot create temporary directory for backup");
    }
    KR_LOG(KR_LOG_INFO, "Temporary directory %s is created", backup_folder.generic_string().c_str());
    const bool backup_usable = make_backup(installed, backup_name);

    int64_t total = 0;
    for (const file_info_s& entry : *newest)
        total += entry.filesize;
    send(UPDATER_EVENT_DOWNLOAD, total);

    try {
        StagedRelease release(*this);
        for (const file_info_s& entry : *newest)
            stage_entry(entry, *installed, release);
        release.commit();
    } catch (const std::exception& error) {
        // Any failure here, also one of the file system, may come after some files were put in
        // place: restore what the backup holds before reporting it.
        fail_run(error.what(), backup_usable, installed, backup_name);
    }
    if (backup_usable)
        remove_backup(backup_name);
    send(UPDATER_EVENT_SUCCESS);
    KR_LOG(KR_LOG_INFO, "Software was successfully updated!");
}

void Updater::refuse_links(const file_list& list)
{
    for (const file_info_s& entry : list) {
        fs::path path = base_directory_;
        for (const fs::path& element : entry.filename) {
            path /= element;
            boost::system::error_code error;
            const fs::file_status status = fs::symlink_status(path, error);
            if (status.type() == fs::file_not_found)
                break;  // nothing below a missing element exists either
            if (error) {
                KR_LOG_RUN(KR_LOG_ERROR, "Cannot read the status of %s: %s", path.generic_string().c_str(),
                           error.message().c_str());
                throw UpdateException("Cannot read the installation at " + path.generic_string());
            }
            // Writing or restoring through a link would change whatever it points to, which
            // may lie outside the installation.
            if (status.type() == fs::symlink_file) {
                KR_LOG_RUN(KR_LOG_ERROR, "%s is a link, the update is refused", path.generic_string().c_str());
                throw UpdateException("The installation holds a link where the update names a file or folder: " +
                                      path.generic_string());
            }
        }
    }
}

bool Updater::make_backup(const file_list_ptr& installed, const fs::path& backup_name)
{
    try {
        send(UPDATER_EVENT_BACKUP);
        backup(installed, backup_name);
        return true;
    } catch (const std::exception& error) {
        // Also a status or folder that cannot be read. A partial backup restores nothing, and
        // left behind every retry would add one more.
        KR_LOG_RUN(KR_LOG_ERROR, "Backup error: %s, ignoring backup and trying to obtain valid release", error.what());
        remove_backup(backup_name);
        return false;
    }
}

void Updater::fail_run(const std::string& text, bool backup_usable, const file_list_ptr& installed,
                       const fs::path& backup_name)
{
    if (!backup_usable)
        throw UpdateException(text);
    send(UPDATER_EVENT_ROLLBACK);
    if (rollback(installed, backup_name)) {
        remove_backup(backup_name);
        throw UpdateException(text);
    }
    // The backup is the only whole copy of what could not be restored.
    const std::string kept = (base_directory_ / backup_name).generic_string();
    KR_LOG_RUN(KR_LOG_ERROR, "Not every file could be restored, the backup stays in %s", kept.c_str());
    const bool line_ended = !text.empty() && text.back() == '\n';
    throw UpdateException(text + (line_ended ? "" : "\n") +
                          "Not every file could be restored, the backup stays in " + kept);
}

void Updater::remove_backup(const fs::path& backup_name)
{
    if (remove_all(base_directory_ / backup_name))
        KR_LOG_RUN(KR_LOG_INFO, "Temporary directory %s has been removed", backup_name.generic_string().c_str());
    else
        KR_LOG_RUN(KR_LOG_ERROR, "Cannot remove temporary directory");
}

bool Updater::is_installed(const file_info_s& entry, const file_list& installed)
{
    for (const file_info_s& candidate : installed) {
        if (candidate.filename == entry.filename && exists(base_directory_ / candidate.filename))
            return true;
    }
    return false;
}

void Updater::stage_entry(const file_info_s& entry, const file_list& installed, StagedRelease& release)
{
    const std::string name = entry.filename.generic_string();
    const fs::path target = base_directory_ / entry.filename;
    const bool replaces = is_installed(entry, installed);
    if (replaces) {
        if (calculate_md5(target) == entry.checksum) {
            KR_LOG_RUN(KR_LOG_INFO, "%s does not need to update.", name.c_str());
            return;
        }
        KR_LOG_RUN(KR_LOG_WARNING, "%s is need to update!", name.c_str());
    } else {
        const fs::path folder = target.parent_path();
        if (!exists(folder) && !create_directories(folder)) {
            KR_LOG_RUN(KR_LOG_ERROR, "Failed to create path directories - %s", folder.generic_string().c_str());
            throw UpdateException("Failed to create path directories - " + folder.generic_string());
        }
    }
    const fs::path downloaded = release.add(entry, replaces);
    download_file(entry.url, downloaded, entry.filesize);
    send(UPDATER_EVENT_FILE_DONE, entry.filesize, entry.written_name);
    if (replaces) {
        KR_LOG_RUN(KR_LOG_INFO, "%s has been updated", name.c_str());
        // The new file takes the place of the old one with its permissions (a program stays
        // executable).
        boost::system::error_code error;
        fs::permissions(downloaded, fs::symlink_status(target).permissions(), error);
        if (error) {
            KR_LOG_RUN(KR_LOG_ERROR, "Cannot set the permissions of %s: %s", name.c_str(), error.message().c_str());
            throw UpdateException("Cannot set the permissions of the new " + name);
        }
    }
    verify(entry, downloaded);
}

void Updater::verify(const file_info_s& entry, const fs::path& downloaded)
{
    const std::string local = calculate_md5(downloaded);
    if (local == entry.checksum)
        return;
    const std::string name = entry.filename.generic_string();
    KR_LOG_RUN(KR_LOG_ERROR, "Downloaded file [%s] is corrupted! Hashes:\nLocal: %s\n Remote: %s", name.c_str(),
               local.c_str(), entry.checksum.c_str());
    throw UpdateException("Remote file is corrupted: " + name);
}
