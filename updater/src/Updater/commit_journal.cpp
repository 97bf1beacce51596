#include "Updater/commit_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Updater/relative_path.h"

namespace {

// Each name ends in a NUL, which no name holds; a name without it was cut short.
constexpr char kNameEnd = '\0';

}  // namespace

bool write_commit_journal(const boost::filesystem::path& backup_folder,
                          const std::vector<boost::filesystem::path>& entries)
{
    std::string bytes;
    for (const boost::filesystem::path& entry : entries)
        bytes += entry.generic_string() + kNameEnd;
    const boost::filesystem::path path = backup_folder / kCommitJournalName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // On the disk before any rename: after a power loss the record is there whenever a renamed
    // file is.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0 &&
                         ::fsync(::fileno(file)) == 0;
    return std::fclose(file) == 0 && written;
}

std::optional<std::vector<boost::filesystem::path>> read_commit_journal(const boost::filesystem::path& backup_folder)
{
    std::ifstream file((backup_folder / kCommitJournalName).string(), std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<boost::filesystem::path> entries;
    size_t begin = 0;
    for (size_t end = bytes.find(kNameEnd); end != std::string::npos; end = bytes.find(kNameEnd, begin)) {
        if (const auto entry = installation_relative_path(bytes.substr(begin, end - begin)))
            entries.push_back(*entry);
        begin = end + 1;
    }
    return entries;
}
