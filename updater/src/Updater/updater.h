#pragma once
// The update engine: brings an installation folder up to the newest release the update service
// publishes. It asks for the file lists of the installed and the newest release, backs the
// installed files up into a folder inside the installation, downloads every missing or changed
// file into a temporary file beside its place and verifies it by MD5, and only when the whole
// release has arrived puts the files in place by renaming them. When the run fails it restores
// from the backup the entries it put in place, and removes the backup at the end; a backup that
// could not be restored is kept. A run first finishes what a run stopped by force left: it
// restores what that run had put in place and removes its backup and its files.
//
// An installed file is never written into: it is only ever replaced whole, so a failure at any
// point leaves it either as it was or as the complete new file. Links inside the installation
// are never followed.
//
// Threading: one run at a time per object, on the caller's thread (the program's update thread);
// the queries, downloads and file operations block it. The progress slot runs on that thread,
// inside the run. Runs of different objects are independent.

#include <boost/filesystem/path.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Updater/event_update.h"
#include "Updater/transfer.h"

class Updater {
public:
    // The service record of a run: the service's address, the software id and the installed
    // version, all as the command line gave them.
    struct server_info_s {
        std::string host;
        std::string software;
        std::string version;
    };

    // A "last-modified" date as the answer wrote it; nothing in the updater reads it.
    struct date_s {
        int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    };

    // One file of an update list.
    struct file_info_s {
        boost::filesystem::path filename;  // relative to the installation, checked safe, "/"-separated
        std::string written_name;          // the name as the answer wrote it ("\\" kept), for the events
        std::string checksum;              // MD5 as the answer wrote it
        std::string url;                   // download address
        int64_t filesize = 0;              // announced size, never negative
        date_s last_modified;
    };
    using file_list = std::vector<file_info_s>;
    using file_list_ptr = std::shared_ptr<const file_list>;

    using progress_slot = std::function<void(const event_update&)>;

    Updater(const server_info_s& server, const boost::filesystem::path& base_directory, const progress_slot& slot,
            const TransferSettings& transfer = TransferSettings());
    virtual ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // One run: returns after success, throws UpdateException otherwise. May be called again
    // after it returned or threw; each run starts afresh with a new backup folder.
    virtual void update();

    // A check the run makes on its own thread once the whole release has arrived, just before
    // it puts the first file in place (not when nothing is to be replaced). It ends the run by
    // throwing UpdateException, with nothing put in place. Set between runs.
    void set_commit_check(std::function<void()> check) { commit_check_ = std::move(check); }

    // The file operations of a run. Paths are full paths; the backup folder name is relative
    // to the installation folder. Virtual so that tests can make single steps fail.
    // Throws UpdateException, or the file system's own error for a status that cannot be read.
    virtual void backup(const file_list_ptr& installed, const boost::filesystem::path& backup_name);
    // Puts every entry of the list back as the backup holds it, each replaced whole (a file or a
    // folder tree); an entry that cannot be restored keeps what it has. Never throws; true when
    // every entry was restored. The run hands it only the entries it changed.
    virtual bool rollback(const file_list_ptr& installed, const boost::filesystem::path& backup_name);
    // Downloads the address into a new file, which must not exist yet (nor a link in its place);
    // more than max_bytes received aborts the transfer. The file is on the disk when it returns.
    virtual void download_file(const std::string& url, const boost::filesystem::path& target, int64_t max_bytes);
    // Renames in one step, replacing what "to" names (a link there is replaced, not followed).
    virtual bool rename(const boost::filesystem::path& from, const boost::filesystem::path& to,
                        boost::system::error_code& error);
    virtual bool copy_file(const boost::filesystem::path& from, const boost::filesystem::path& to,
                           boost::system::error_code& error);
    virtual bool remove(const boost::filesystem::path& path);
    virtual bool remove_all(const boost::filesystem::path& path);
    virtual bool create_directory(const boost::filesystem::path& path);
    virtual bool create_directories(const boost::filesystem::path& path);
    virtual std::string calculate_md5(const boost::filesystem::path& path);
    virtual bool exists(const boost::filesystem::path& path);
    virtual bool is_directory(const boost::filesystem::path& path);
    // Copies the tree, each folder with its source's permissions; links are copied as links,
    // anything else that is no file fails the copy.
    virtual bool copy_directory(const boost::filesystem::path& from, const boost::filesystem::path& to,
                                boost::system::error_code& error);

    // The query of one version's file list: the answer's body. Throws UpdateException.
    std::string request_update_info(const std::string& host, const std::string& software, const std::string& version);
    // Reads an answer into a list; throws UpdateException for an error answer, a malformed one,
    // one nested deeper than any answer needs or one that names a file outside the installation.
    file_list_ptr parse_xml(const std::string& answer) const;
    static date_s parse_date(const std::string& text);

    const boost::filesystem::path& base_directory() const { return base_directory_; }

private:
    class StagedRelease;

    void finish_interrupted_run();
    void undo_interrupted_commit(const boost::filesystem::path& backup_name);
    bool differs_from_backup(const boost::filesystem::path& name, const boost::filesystem::path& backup_name);
    void refuse_unsafe_places(const file_list& list);
    bool make_backup(const file_list_ptr& installed, const boost::filesystem::path& backup_name);
    void stage_entry(const file_info_s& entry, const file_list& installed, StagedRelease& release);
    void verify(const file_info_s& entry, const boost::filesystem::path& downloaded);
    void give_mode(const boost::filesystem::path& downloaded, const boost::filesystem::path& target, bool replaces,
                   const std::string& name);
    bool is_installed(const file_info_s& entry, const file_list& installed);
    bool restore_entry(const boost::filesystem::path& from, const boost::filesystem::path& to);
    void remove_backup(const boost::filesystem::path& backup_name);
    [[noreturn]] void fail_run(const std::string& text, StagedRelease& release, bool backup_usable,
                               const boost::filesystem::path& backup_name);
    void send(int32_t kind, int64_t value = 0, const std::string& text = std::string());

    server_info_s server_;
    boost::filesystem::path base_directory_;
    boost::signals2::signal<void(const event_update&)> progress_signal_;
    TransferSettings transfer_;
    std::function<void()> commit_check_;
};
