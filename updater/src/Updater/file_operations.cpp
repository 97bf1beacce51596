// The run's steps on the disk: single file-system operations, the folder copy, the backup and
// its rollback, and the MD5 of a file.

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
        const bool copied = is_directory(entry.path()) ? copy_directory(entry.path(), target, error)
                                                       : copy_file(entry.path(), target, error);
        if (!copied)
            return false;
    }
    return true;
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
        if (is_directory(source)) {
            if (!copy_directory(source, target, error))
                KR_LOG(KR_LOG_WARNING, "Directory copy failed! %s", name.c_str());
        } else {
            if (!exists(target.parent_path()))
                create_directories(target.parent_path());
            if (!copy_file(source, target, error))
                KR_LOG(KR_LOG_WARNING, "File copy failed! %s", name.c_str());
        }
        if (error)
            throw UpdateException("Cannot backup application data. File or dir copy failed!");
        KR_LOG(KR_LOG_DEBUG, "%s in safe", name.c_str());
    }
    KR_LOG(KR_LOG_INFO, "Backup successfully created");
}

void Updater::rollback(const file_list_ptr& installed, const fs::path& backup_name)
{
    for (const file_info_s& entry : *installed) {
        // Lists come checked from the answer; a rollback deletes, so it checks once more.
        if (!installation_relative_path(entry.filename.generic_string())) {
            KR_LOG(KR_LOG_ERROR, "Rollback skips [%s], which is outside the installation",
                   entry.filename.generic_string().c_str());
            continue;
        }
        const fs::path target = base_directory_ / entry.filename;
        boost::system::error_code error;
        remove(target);
        if (!copy_file(base_directory_ / backup_name / entry.filename, target, error))
            KR_LOG(KR_LOG_ERROR, "Cannot rollback application data with error %s", error.message().c_str());
    }
}
