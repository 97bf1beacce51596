/*
 * Launches the crash handler process through the crashpad client and leaves the outcome in the
 * status text. start() checks the handler program, then the reports folder, then launches and
 * waits, and it returns at the first step that fails, so the status names that step. The
 * annotations are built only after both checks have passed.
 */
#include "common/crash_reporter.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/version.h"

namespace {

constexpr unsigned int kHandlerStartTimeoutMs = 1000;
constexpr const char* kUploadPort = "6098";

bool is_folder(const std::string& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

CrashReporter::CrashReporter() : CrashReporter(std::make_unique<crashpad::CrashpadClient>()) {}

CrashReporter::CrashReporter(std::unique_ptr<crashpad::CrashpadClient> client) : client_(std::move(client)) {}

std::map<std::string, std::string> CrashReporter::annotations(const Settings& settings, const char* session_id)
{
    return {
        {"prod", "Korvane Client"},
        {"ver", std::string(kr_version::kClientVersionText) + "(" + kr_version::kBuildTag + ")"},
        {"format", "minidump"},
        {"token", settings.upload_token},
        {"session_id", session_id ? session_id : ""},
    };
}

void CrashReporter::start(const std::string& handler, const std::string& data_folder, const char* session_id,
                          const Settings& settings)
{
    // Every Linux the client runs on can start the handler: the operating-system version test
    // of the Windows build has no counterpart here.
    struct stat info {};
    if (stat(handler.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        status_ = "Cannot find crashpad handler: " + handler;
        return;
    }
    std::string reports = data_folder;
    if (!reports.empty() && reports.back() != '/')
        reports += '/';
    reports += "reports";
    // mkdir makes only the last level, so the data folder must already exist. The second is_folder
    // accepts a folder that another process created between the first test and mkdir. Mode 0700
    // keeps the reports to the owning user.
    if (!is_folder(reports) && mkdir(reports.c_str(), 0700) != 0 && !is_folder(reports)) {
        status_ = "Cannot create reports directory: " + reports;
        return;
    }
    const std::string url = "https://" + settings.collector_host + ":" + kUploadPort + "/post";
    if (!client_->StartHandler(handler, reports, std::string(), url, annotations(settings, session_id),
                               {"--no-rate-limit", "--enable-uploads"}, true, true)) {
        status_ = "StartHandler: Cannot start crashpad handler";
        return;
    }
    // A true result from StartHandler does not settle the outcome; this wait of at most one second
    // does.
    status_ = client_->WaitForHandlerStart(kHandlerStartTimeoutMs) ? "Crashpad handler started successfully"
                                                                   : "WaitForHandlerStart: Cannot start crashpad handler";
}
