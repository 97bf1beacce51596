// The update run.

#include "Updater/updater.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <fstream>

#include "Updater/commit_journal.h"
#include "Updater/relative_path.h"
#include "Updater/run_log.h"
#include "Updater/update_exception.h"
#include "logger/logger.h"

namespace fs = boost::filesystem;

namespace {

// The version that asks the service for its newest release: the largest signed 32-bit number.
constexpr const char* kNewestVersion = "2147483647";

// True when the name is the entry itself or lies in the folder the entry names.
bool lies_within(const fs::path& name, const fs::path& entry)
{
    auto element = name.begin();
    for (const fs::path& entry_element : entry) {
        if (element == name.end() || *element != entry_element)
            return false;
        ++element;
    }
    return true;
}

// The text with one more line.
std::string with_line(const std::string& text, const std::string& line)
{
    const bool line_ended = !text.empty() && text.back() == '\n';
    return text + (line_ended ? "" : "\n") + line;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// A program or a script: its content starts the way the system's program loader looks for.
bool starts_as_program(const fs::path& path)
{
    char start[4] = {};
    std::ifstream file(path.string(), std::ios::binary);
    file.read(start, sizeof start);
    const std::string read(start, static_cast<size_t>(file.gcount()));
    return read.rfind("\x7f" "ELF", 0) == 0 || read.rfind("#!", 0) == 0;
}

}  // namespace

// The files of the release downloaded beside their places. They are put in place together once
// every one has arrived whole and verified; what was not put in place is removed when the
// release goes. It knows what it put in place, so that a failure undoes no more than that.
class Updater::StagedRelease {
public:
    StagedRelease(Updater& updater, const file_list& installed) : updater_(updater), installed_(installed) {}
    ~StagedRelease() { discard(); }
    StagedRelease(const StagedRelease&) = delete;
    StagedRelease& operator=(const StagedRelease&) = delete;

    // A new name beside the entry's place; known before the download starts, so that a failed
    // download's part is removed as well.
    fs::path add(const file_info_s& entry, bool replaces)
    {
        const fs::path target = updater_.base_directory_ / entry.filename;
        files_.push_back(Staged{sibling_path(target, SiblingPurpose::staged), target, &entry, replaces});
        return files_.back().staged;
    }

    bool empty() const { return files_.empty(); }

    // Renames every staged file over its place, in list order; throws at the first that fails.
    // With a whole backup (its folder given), the installed entries the renames may change are
    // recorded in it first, so that a run stopped part-way can be undone by the next one.
    void commit(const fs::path& backup_folder)
    {
        std::vector<fs::path> entries;
        for (const file_info_s& entry : entries_holding(false))
            entries.push_back(entry.filename);
        if (!backup_folder.empty() && !write_commit_journal(backup_folder, entries)) {
            KR_LOG_RUN(KR_LOG_ERROR, "Cannot write %s in %s", kCommitJournalName, backup_folder.generic_string().c_str());
            throw UpdateException("Cannot record the update in the backup folder " + backup_folder.generic_string());
        }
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
        // The whole release is in place: nothing may be undone any more.
        if (!backup_folder.empty() && !updater_.remove(backup_folder / kCommitJournalName))
            KR_LOG_RUN(KR_LOG_ERROR, "Cannot remove %s from %s", kCommitJournalName, backup_folder.generic_string().c_str());
    }

    // Removes the staged files that were not put in place.
    void discard()
    {
        for (Staged& file : files_) {
            if (!file.committed && !file.discarded)
                file.discarded = updater_.remove(file.staged);
        }
    }

    // The installed entries that hold a file put in place: the entry of the file itself or the
    // folder entry it lies in. In the installed list's order.
    file_list changed_entries() const { return entries_holding(true); }

    // After a failure part-way through the renames: which files are new and which are not.
    // Empty when nothing was put in place.
    std::string partly_updated_note() const
    {
        std::vector<std::string> put, old, absent;
        for (const Staged& file : files_) {
            const std::string name = file.entry->filename.generic_string();
            (file.committed ? put : file.replaces ? old : absent).push_back(name);
        }
        if (put.empty())
            return std::string();
        std::string note = "The installation is partly updated; the next update puts every file right.\nNew: " +
                           joined(put);
        if (!old.empty())
            note += "\nStill old: " + joined(old);
        if (!absent.empty())
            note += "\nNot added yet: " + joined(absent);
        return note;
    }

private:
    struct Staged {
        fs::path staged;
        fs::path target;
        const file_info_s* entry;
        bool replaces;
        bool committed = false;
        bool discarded = false;
    };

    file_list entries_holding(bool committed_only) const
    {
        file_list holding;
        for (const file_info_s& installed : installed_) {
            const bool holds = std::any_of(files_.begin(), files_.end(), [&](const Staged& file) {
                return (file.committed || !committed_only) && lies_within(file.entry->filename, installed.filename);
            });
            if (holds)
                holding.push_back(installed);
        }
        return holding;
    }

    Updater& updater_;
    const file_list& installed_;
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
    finish_interrupted_run();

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
    refuse_unsafe_places(*installed);
    refuse_unsafe_places(*newest);

    const fs::path backup_name = backup_folder_name();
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

    StagedRelease release(*this, *installed);
    try {
        for (const file_info_s& entry : *newest)
            stage_entry(entry, *installed, release);
        if (commit_check_ && !release.empty())
            commit_check_();
        release.commit(backup_usable ? backup_folder : fs::path());
    } catch (const std::exception& error) {
        // Any failure here, also one of the file system, may come after some files were put in
        // place: restore those from the backup before reporting it.
        fail_run(error.what(), release, backup_usable, backup_name);
    }
    if (backup_usable)
        remove_backup(backup_name);
    send(UPDATER_EVENT_SUCCESS);
    KR_LOG(KR_LOG_INFO, "Software was successfully updated!");
}

void Updater::refuse_unsafe_places(const file_list& list)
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
            // Reading a named pipe or a device waits for ever or changes it, and no release
            // holds one.
            if (status.type() != fs::regular_file && status.type() != fs::directory_file) {
                KR_LOG_RUN(KR_LOG_ERROR, "%s is no file or folder, the update is refused", path.generic_string().c_str());
                throw UpdateException("The installation holds something that is no file or folder where the update "
                                      "names a file or folder: " + path.generic_string());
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

void Updater::fail_run(const std::string& text, StagedRelease& release, bool backup_usable,
                       const fs::path& backup_name)
{
    // Downloads that were not put in place are of no use now; gone before the rollback, a stop
    // during it leaves less behind.
    release.discard();
    if (!backup_usable) {
        const std::string note = release.partly_updated_note();
        if (note.empty())
            throw UpdateException(text);
        KR_LOG_RUN(KR_LOG_ERROR, "%s", note.c_str());
        throw UpdateException(with_line(text, note));
    }
    send(UPDATER_EVENT_ROLLBACK);
    const file_list changed = release.changed_entries();
    if (changed.empty() || rollback(std::make_shared<const file_list>(changed), backup_name)) {
        remove_backup(backup_name);
        throw UpdateException(text);
    }
    // The backup is the only whole copy of what could not be restored; the next run restores
    // it from there.
    const std::string kept = (base_directory_ / backup_name).generic_string();
    KR_LOG_RUN(KR_LOG_ERROR, "Not every file could be restored, the backup stays in %s", kept.c_str());
    throw UpdateException(with_line(text, "Not every file could be restored, the backup stays in " + kept));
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
        if (const std::optional<fs::path> file = non_folder_on_the_way(base_directory_, entry.filename.parent_path())) {
            KR_LOG_RUN(KR_LOG_ERROR, "%s stands where the folder of %s is needed", file->generic_string().c_str(),
                       name.c_str());
            throw UpdateException("Cannot add " + name + ": " + file->generic_string() +
                                  " is a file where a folder is needed");
        }
        const fs::path folder = target.parent_path();
        if (!exists(folder) && !create_directories(folder)) {
            KR_LOG_RUN(KR_LOG_ERROR, "Failed to create path directories - %s", folder.generic_string().c_str());
            throw UpdateException("Failed to create path directories - " + folder.generic_string());
        }
    }
    const fs::path downloaded = release.add(entry, replaces);
    download_file(entry.url, downloaded, entry.filesize);
    send(UPDATER_EVENT_FILE_DONE, entry.filesize, entry.written_name);
    if (replaces)
        KR_LOG_RUN(KR_LOG_INFO, "%s has been updated", name.c_str());
    verify(entry, downloaded);
    give_mode(downloaded, target, replaces, name);
}

// A file that replaces another takes its permissions (a program stays executable); a new program
// or script may be run by whoever may read it.
void Updater::give_mode(const fs::path& downloaded, const fs::path& target, bool replaces, const std::string& name)
{
    boost::system::error_code error;
    fs::perms mode = fs::symlink_status(replaces ? target : downloaded, error).permissions();
    if (!error && !replaces) {
        if (!starts_as_program(downloaded))
            return;
        const auto bits = static_cast<unsigned>(mode);
        mode = static_cast<fs::perms>(bits | ((bits & 0444u) >> 2));
    }
    if (!error)
        fs::permissions(downloaded, mode, error);
    if (error) {
        KR_LOG_RUN(KR_LOG_ERROR, "Cannot set the permissions of %s: %s", name.c_str(), error.message().c_str());
        throw UpdateException("Cannot set the permissions of the new " + name);
    }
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
