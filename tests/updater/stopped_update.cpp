// An update run that kills itself (SIGKILL) at a chosen point: a stop by force that no handler
// sees and no destructor tidies after, for the tests of what the next run finds.
//
// Arguments: <service address> <installation folder> <point> <k> [<m>]
//   point "backup":   before the k-th copy of a file into the backup folder
//   point "download": after the k-th download has been written
//   point "commit":   before the k-th rename of a downloaded file over its place
//   point "restore":  before the k-th rename of a restored copy over its place
//   m: the m-th rename of a downloaded file fails, which starts the rollback.
// Exits 0 after a successful run, 1 after a failed one, 2 for wrong arguments.

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdlib>
#include <string>

#include "Updater/relative_path.h"
#include "Updater/update_exception.h"
#include "Updater/updater.h"
#include "update_service_peer.h"

namespace {

namespace fs = boost::filesystem;

bool ends_with(const fs::path& path, const std::string& end)
{
    const std::string name = path.filename().string();
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

class StoppingUpdater : public Updater {
public:
    StoppingUpdater(const server_info_s& server, const fs::path& folder, std::string point, int k, int failing_commit)
        : Updater(server, folder, [](const event_update&) {}), point_(std::move(point)), k_(k),
          failing_commit_(failing_commit)
    {
    }

    bool copy_file(const fs::path& from, const fs::path& to, boost::system::error_code& error) override
    {
        const fs::path inside = fs::relative(to, base_directory());
        if (!inside.empty() && is_backup_folder_name(inside.begin()->string()))
            stop_at("backup");
        return Updater::copy_file(from, to, error);
    }
    void download_file(const std::string& url, const fs::path& target, int64_t max_bytes) override
    {
        Updater::download_file(url, target, max_bytes);
        stop_at("download");
    }
    bool rename(const fs::path& from, const fs::path& to, boost::system::error_code& error) override
    {
        if (ends_with(from, ".restore"))
            stop_at("restore");
        if (ends_with(from, ".new")) {
            stop_at("commit");
            if (++commits_ == failing_commit_) {
                error = boost::system::errc::make_error_code(boost::system::errc::io_error);
                return false;
            }
        }
        return Updater::rename(from, to, error);
    }

private:
    void stop_at(const char* point)
    {
        if (point_ == point && ++reached_ == k_)
            std::raise(SIGKILL);
    }

    const std::string point_;
    const int k_;
    const int failing_commit_;
    int reached_ = 0;
    int commits_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6)
        return 2;
    const Updater::server_info_s server{argv[1], UpdateServicePeer::kSoftware, "5"};
    StoppingUpdater updater(server, argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? std::atoi(argv[5]) : 0);
    try {
        updater.update();
        return 0;
    } catch (const UpdateException&) {
        return 1;
    }
}
