// The run's steps on the disk: single file-system operations, the folder copy, the backup and
// its rollback, and the MD5 of a file.
//
// Links inside the installation are never followed: the folder copy copies a link as a link,
// and the rollback replaces an entry whole by renaming a complete copy over it.

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <fstream>

#include "Updater/relative_path.h"
#include "Updater/update_exception.h"
#include "Updater/updater.h"
#include "common/md5.h"
#include "logger/logger.h"

namespace fs = boost::filesystem;

namespace {

constexpr size_t kDigestPieceBytes = 1024;

// One file-system call with its own error code: true when it reported none.
template <typename Operation>
bool succeeds(Operation operation, const fs::path& path)
{
    boost::system::error_code error;
    operation(path, error);
    return !error;
}

}  // namespace

bool Updater::copy_file(const fs::path& from, const fs::path& to, boost::system::error_code& error)
{
    fs::copy_file(from, to, fs::copy_option::fail_if_exists, error);
    return !error;
}

bool Updater::remove(const fs::path& path)
{
    return succeeds([](const fs::path& p, boost::system::error_code& e) { fs::remove(p, e); }, path);
}

bool Updater::remove_all(const fs::path& path)
{
    return succeeds([](const fs::path& p, boost::system::error_code& e) { fs::remove_all(p, e); }, path);
}

bool Updater::rename(const fs::path& from, const fs::path& to, boost::system::error_code& error)
{
    fs::rename(from, to, error);
    return !error;
}

bool Updater::create_directory(const fs::path& path)
{
    return succeeds([](const fs::path& p, boost::system::error_code& e) { fs::create_directory(p, e); }, path);
}

bool Updater::create_directories(const fs::path& path)
{
    return succeeds([](const fs::path& p, boost::system::error_code& e) { fs::create_directories(p, e); }, path);
}

bool Updater::exists(const fs::path& path)
{
    return fs::exists(fs::status(path));
}

bool Updater::is_directory(const fs::path& path)
{
    return fs::is_directory(fs::status(path));
}

bool Updater::copy_directory(const fs::path& from, const fs::path& to, boost::system::error_code& error)
{
    if (!exists(from) || !is_directory(from) || exists(to) || !create_directory(to))
        return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        const fs::file_type type = entry.symlink_status().type();
        bool copied = false;
        if (type == fs::symlink_file) {
            fs::copy_symlink(entry.path(), target, error);
            copied = !error;
        } else if (type == fs::directory_file) {
            copied = copy_directory(entry.path(), target, error);
        } else if (type == fs::regular_file) {
            copied = copy_file(entry.path(), target, error);
        } else {
            // Reading a named pipe or a device waits for ever or changes it.
            error = boost::system::errc::make_error_code(boost::system::errc::not_supported);
        }
        if (!copied)
            return false;
    }
    // Last, so that a folder without write permission can still be filled; a private folder
    // stays private in the backup and when restored.
    fs::permissions(to, fs::status(from).permissions(), error);
    return !error;
}

std::string Updater::calculate_md5(const fs::path& path)
{
    Md5 digest;
    std::ifstream file(path.string(), std::ios::binary);
    // A folder opens on Linux but cannot be read; both give the empty text.
    char piece[kDigestPieceBytes];
    if (!file || is_directory(path)) {
        std::printf("%s can't be opened\n", path.string().c_str());
        return std::string();
    }
    while (file.read(piece, sizeof piece) || file.gcount() > 0)
        digest.update(piece, static_cast<size_t>(file.gcount()));
    digest.finalize();
    return digest.hex();
}

void Updater::backup(const file_list_ptr& installed, const fs::path& backup_name)
{
    boost::system::error_code error;
    for (const file_info_s& entry : *installed) {
        const std::string name = entry.filename.generic_string();
        const fs::path source = base_directory_ / entry.filename;
        const fs::path target = base_directory_ / backup_name / entry.filename;
        if (!exists(source)) {
            KR_LOG(KR_LOG_WARNING, "Cannot backup application data. %s does not exists", name.c_str());
            throw UpdateException("Cannot backup application data. Release is corrupted");
        }
        bool copied = false;
        if (is_directory(source)) {
            copied = copy_directory(source, target, error);
            if (!copied)
                KR_LOG(KR_LOG_WARNING, "Directory copy failed! %s", name.c_str());
        } else {
            if (!exists(target.parent_path()))
                create_directories(target.parent_path());
            copied = copy_file(source, target, error);
            if (!copied)
                KR_LOG(KR_LOG_WARNING, "File copy failed! %s", name.c_str());
        }
        // A folder copy that stopped before copying anything reports no error code, yet the
        // entry is not saved: a rollback from this backup could not restore it.
        if (error || !copied)
            throw UpdateException("Cannot backup application data. File or dir copy failed!");
        KR_LOG(KR_LOG_DEBUG, "%s in safe", name.c_str());
    }
    KR_LOG(KR_LOG_INFO, "Backup successfully created");
}

bool Updater::rollback(const file_list_ptr& installed, const fs::path& backup_name)
{
    bool restored_all = true;
    for (const file_info_s& entry : *installed) {
        // Lists come checked from the answer; a rollback replaces, so it checks once more.
        if (!installation_relative_path(entry.filename.generic_string())) {
            KR_LOG(KR_LOG_ERROR, "Rollback skips [%s], which is outside the installation",
                   entry.filename.generic_string().c_str());
            restored_all = false;
            continue;
        }
        try {
            if (!restore_entry(base_directory_ / backup_name / entry.filename, base_directory_ / entry.filename))
                restored_all = false;
        } catch (const std::exception& error) {
            // A status or folder that cannot be read: this entry stays as it is, the next is tried.
            KR_LOG(KR_LOG_ERROR, "Cannot rollback application data with error %s", error.what());
            restored_all = false;
        }
    }
    return restored_all;
}

// Copies the saved entry (a file or a folder tree) beside its place and renames the copy over
// it: until the copy is complete the entry keeps what it has, and a failed copy loses nothing.
bool Updater::restore_entry(const fs::path& from, const fs::path& to)
{
    constexpr const char* kLogName = "Updater::rollback";
    const fs::path copy = sibling_path(to, SiblingPurpose::restore);
    boost::system::error_code error;
    const auto fail = [&] {
        if (!error)  // a folder copy that stopped in its preconditions: the saved folder is missing
            error = boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory);
        KR_LOG_AS(KR_LOG_ERROR, kLogName, "Cannot rollback application data with error %s", error.message().c_str());
        remove_all(copy);
        return false;
    };
    const bool copied = fs::is_directory(fs::symlink_status(from)) ? copy_directory(from, copy, error)
                                                                  : copy_file(from, copy, error);
    if (!copied)
        return fail();
    if (rename(copy, to, error))
        return true;
    // A folder does not replace a file or a non-empty folder in one rename, nor a file a folder:
    // the present entry steps aside until the copy is in its place.
    const fs::path aside = sibling_path(to, SiblingPurpose::aside);
    error.clear();
    if (!rename(to, aside, error))
        return fail();
    if (!rename(copy, to, error)) {
        boost::system::error_code ignored;
        rename(aside, to, ignored);
        return fail();
    }
    remove_all(aside);
    return true;
}
