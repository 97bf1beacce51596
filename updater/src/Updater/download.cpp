// The download of one file into a new file of its own (the run puts it in place afterwards).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Updater/update_exception.h"
#include "Updater/updater.h"
#include "logger/logger.h"

namespace {

constexpr const char* kDownloadLogName = "Updater::download_file";

// The file a download writes: created new, never through a link (O_EXCL with O_CREAT also
// refuses a link standing at the name), closed by the destructor.
class NewFile {
public:
    explicit NewFile(const boost::filesystem::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)),
          open_error_(fd_ < 0 ? errno : 0)
    {
        if (fd_ < 0)
            KR_LOG_AS(KR_LOG_ERROR, kDownloadLogName, "Cannot create %s: %s", path.generic_string().c_str(),
                      std::strerror(open_error_));
    }
    ~NewFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int open_error() const { return open_error_; }
    bool write_all(const char* data, size_t bytes)
    {
        while (bytes > 0) {
            const ssize_t written = ::write(fd_, data, bytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            bytes -= static_cast<size_t>(written);
        }
        return true;
    }
    // On the disk before the run renames it over an installed file: after a power loss the
    // installation holds either the old file or the whole new one, never an empty one.
    bool sync() { return ::fsync(fd_) == 0; }

private:
    int fd_;
    int open_error_;
};

// What the transfer callbacks of one download share; lives on the update thread's stack.
struct DownloadTarget {
    NewFile* file;
    int64_t max_bytes;
    const std::string* url;
    const std::function<void(int64_t)>* report_progress;
    int64_t written = 0;
    std::string refusal;  // why the write callback stopped the transfer
};

// libcurl's write callback. Returning less than it was handed fails the transfer: a file that
// never opened must not pass for a downloaded one, nor may a file grow past its announced size.
size_t curl_write_to_stream(char* data, size_t size, size_t count, void* context)
{
    auto* target = static_cast<DownloadTarget*>(context);
    const size_t bytes = size * count;
    if (!target->file->is_open()) {
        target->refusal =
            "Cannot create the file for " + *target->url + ": " + std::strerror(target->file->open_error());
        return 0;
    }
    if (static_cast<int64_t>(bytes) > target->max_bytes - target->written) {
        KR_LOG_AS(KR_LOG_ERROR, kDownloadLogName, "Download is larger than its announced %lld bytes, aborted",
                  static_cast<long long>(target->max_bytes));
        target->refusal = "The download of " + *target->url + " is larger than its announced size of " +
                          std::to_string(target->max_bytes) + " bytes";
        return 0;
    }
    if (!target->file->write_all(data, bytes))
        return 0;
    target->written += static_cast<int64_t>(bytes);
    return bytes;
}

// libcurl's progress callback: reports the bytes of this file received so far.
int on_download_progress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto* target = static_cast<DownloadTarget*>(context);
    if (downloaded > 0)
        (*target->report_progress)(static_cast<int64_t>(downloaded));
    return 0;
}

}  // namespace

void Updater::download_file(const std::string& url, const boost::filesystem::path& target, int64_t max_bytes)
{
    Transfer transfer(url, transfer_);
    NewFile file(target);
    const std::function<void(int64_t)> report = [this](int64_t bytes) { send(UPDATER_EVENT_PROGRESS, bytes); };
    DownloadTarget sink{&file, max_bytes, &url, &report, 0, std::string()};

    transfer.set(CURLOPT_WRITEDATA, &sink);
    transfer.set(CURLOPT_FAILONERROR, 1L);
    transfer.set(CURLOPT_WRITEFUNCTION, &curl_write_to_stream);
    transfer.set(CURLOPT_NOPROGRESS, 0L);
    transfer.set(CURLOPT_XFERINFOFUNCTION, &on_download_progress);
    transfer.set(CURLOPT_XFERINFODATA, &sink);
    char* effective = nullptr;
    if (curl_easy_getinfo(transfer.handle(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        KR_LOG(KR_LOG_INFO, "%s", effective);
    transfer.perform(&sink.refusal);
    // A transfer with an empty body never called the write callback: the file must still exist.
    if (!file.is_open() || !file.sync()) {
        KR_LOG(KR_LOG_ERROR, "Cannot write %s", target.generic_string().c_str());
        throw UpdateException("Cannot write the downloaded file " + target.generic_string());
    }
}
