// The update run.

#include "Updater/updater.h"

#include <boost/filesystem/operations.hpp>

#include "Updater/update_exception.h"
#include "logger/logger.h"

namespace fs = boost::filesystem;

namespace {

// The version that asks the service for its newest release: the largest signed 32-bit number.
constexpr const char* kNewestVersion = "2147483647";

}  // namespace

Updater::Updater(const server_info_s& server, const fs::path& base_directory, const progress_slot& slot,
                 const TransferSettings& transfer)
    : server_(server), base_directory_(base_directory), transfer_(transfer)
{
// GCC 12 takes the signal's empty slot-group key for uninitialised when it inlines the
// connection (a known false alarm about boost::optional).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    progress_signal_.connect(slot);
#pragma GCC diagnostic pop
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

    const fs::path backup_name = fs::unique_path("%%%%-%%%%-%%%%-%%%%");
    const fs::path backup_folder = base_directory_ / backup_name;
    if (!create_directory(backup_folder)) {
        KR_LOG(KR_LOG_ERROR, "Cannot create temporary directory for backup %s", backup_folder.generic_string().c_str());
        throw UpdateException("Cannot create temporary directory for backup");
    }
    KR_LOG(KR_LOG_INFO, "Temporary directory %s is created", backup_folder.generic_string().c_str());

    bool backup_usable = true;
    try {
        send(UPDATER_EVENT_BACKUP);
        backup(installed, backup_name);
    } catch (const UpdateException& error) {
        backup_usable = false;
        KR_LOG(KR_LOG_ERROR, "Backup error: %s, ignoring backup and trying to obtain valid release", error.what());
    }

    int64_t total = 0;
    for (const file_info_s& entry : *newest)
        total += entry.filesize;
    send(UPDATER_EVENT_DOWNLOAD, total);

    try {
        for (const file_info_s& entry : *newest)
            update_entry(entry, *installed);
    } catch (const std::exception& error) {
        // Any failure here, also one of the file system, may leave a half-written release:
        // restore what the backup holds before reporting it.
        const std::string text = error.what();
        if (backup_usable) {
            send(UPDATER_EVENT_ROLLBACK);
            rollback(installed, backup_name);
        }
        remove_backup(backup_name);
        throw UpdateException(text);
    }
    remove_backup(backup_name);
    send(UPDATER_EVENT_SUCCESS);
    KR_LOG(KR_LOG_INFO, "Software was successfully updated!");
}

void Updater::remove_backup(const fs::path& backup_name)
{
    if (remove_all(base_directory_ / backup_name))
        KR_LOG(KR_LOG_INFO, "Temporary directory %s has been removed", backup_name.generic_string().c_str());
    else
        KR_LOG(KR_LOG_ERROR, "Cannot remove temporary directory");
}

bool Updater::is_installed(const file_info_s& entry, const file_list& installed)
{
    for (const file_info_s& candidate : installed) {
        if (candidate.filename == entry.filename && exists(base_directory_ / candidate.filename))
            return true;
    }
    return false;
}

void Updater::update_entry(const file_info_s& entry, const file_list& installed)
{
    const std::string name = entry.filename.generic_string();
    const fs::path target = base_directory_ / entry.filename;
    if (is_installed(entry, installed)) {
        if (calculate_md5(target) == entry.checksum) {
            KR_LOG(KR_LOG_INFO, "%s does not need to update.", name.c_str());
            return;
        }
        KR_LOG(KR_LOG_WARNING, "%s is need to update!", name.c_str());
        download_file(entry.url, target, entry.filesize);
        send(UPDATER_EVENT_FILE_DONE, entry.filesize, name);
        KR_LOG(KR_LOG_INFO, "%s has been updated", name.c_str());
        verify(entry);
        KR_LOG(KR_LOG_INFO, "%s was successfully updated!", name.c_str());
        return;
    }
    const fs::path folder = target.parent_path();
    if (!exists(folder) && !create_directories(folder)) {
        KR_LOG(KR_LOG_ERROR, "Failed to create path directories - %s", folder.generic_string().c_str());
        throw UpdateException("Failed to create path directories - " + folder.generic_string());
    }
    download_file(entry.url, target, entry.filesize);
    send(UPDATER_EVENT_FILE_DONE, entry.filesize, name);
    verify(entry);
    KR_LOG(KR_LOG_INFO, "new %s has been added", name.c_str());
}

void Updater::verify(const file_info_s& entry)
{
    const std::string local = calculate_md5(base_directory_ / entry.filename);
    if (local == entry.checksum)
        return;
    const std::string name = entry.filename.generic_string();
    KR_LOG(KR_LOG_ERROR, "Downloaded file [%s] is corrupted! Hashes:\nLocal: %s\n Remote: %s", name.c_str(),
           local.c_str(), entry.checksum.c_str());
    throw UpdateException("Remote file is corrupted: " + name);
}
