// The download of one file straight into its place in the installation.

#include <fstream>

#include "Updater/update_exception.h"
#include "Updater/updater.h"
#include "logger/logger.h"

namespace {

// What the transfer callbacks of one download share; lives on the update thread's stack.
struct DownloadTarget {
    std::ofstream* file;
    int64_t max_bytes;
    int64_t written = 0;
    const std::function<void(int64_t)>* report_progress;
};

// libcurl's write callback. Returning less than it was handed fails the transfer: a file that
// never opened must not pass for a downloaded one, nor may a file grow past its announced size.
size_t curl_write_to_stream(char* data, size_t size, size_t count, void* context)
{
    auto* target = static_cast<DownloadTarget*>(context);
    const size_t bytes = size * count;
    if (!target->file || !target->file->is_open() || !*target->file)
        return 0;
    if (static_cast<int64_t>(bytes) > target->max_bytes - target->written) {
        KR_LOG(KR_LOG_ERROR, "Download is larger than its announced %lld bytes, aborted",
               static_cast<long long>(target->max_bytes));
        return 0;
    }
    target->file->write(data, static_cast<std::streamsize>(bytes));
    if (!*target->file)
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
    std::ofstream file(target.string(), std::ios::binary | std::ios::trunc);
    const std::function<void(int64_t)> report = [this](int64_t bytes) { send(UPDATER_EVENT_PROGRESS, bytes); };
    DownloadTarget sink{&file, max_bytes, 0, &report};

    transfer.set(CURLOPT_WRITEDATA, &sink);
    transfer.set(CURLOPT_FAILONERROR, 1L);
    transfer.set(CURLOPT_WRITEFUNCTION, &curl_write_to_stream);
    transfer.set(CURLOPT_NOPROGRESS, 0L);
    transfer.set(CURLOPT_XFERINFOFUNCTION, &on_download_progress);
    transfer.set(CURLOPT_XFERINFODATA, &sink);
    char* effective = nullptr;
    if (curl_easy_getinfo(transfer.handle(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        KR_LOG(KR_LOG_INFO, "%s", effective);
    transfer.perform();
    file.flush();
}
