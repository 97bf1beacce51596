#pragma once
// The record a run keeps in its backup folder of the installed entries its commit may change,
// written before the first file is put in place. A run stopped during its commit or its
// rollback leaves it behind with the backup, and the next run restores those entries from that
// backup. Only a run with a whole backup writes it, so a backup folder that holds it is whole.
// Stateless; the caller keeps one run at a time per installation.

#include <boost/filesystem/path.hpp>

#include <optional>
#include <vector>

// The record's name inside the backup folder. A ":" is refused in the names of update lists,
// so it never meets the saved copy of an installed entry.
constexpr const char* kCommitJournalName = "commit:entries";

// Writes the record and puts it on the disk; false when it could not be written whole.
bool write_commit_journal(const boost::filesystem::path& backup_folder,
                          const std::vector<boost::filesystem::path>& entries);

// The entries of the record; nothing when the folder holds none. A name cut short by a stop
// during the writing, and a name that is not inside the installation, are left out.
std::optional<std::vector<boost::filesystem::path>> read_commit_journal(const boost::filesystem::path& backup_folder);
