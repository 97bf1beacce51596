#pragma once
// Starts the crash-report handler program once, with the annotations that go with every report,
// and keeps a status text describing the outcome. Never throws and never stops the client: a
// failed start leaves the client running without crash reporting.

#include <map>
#include <memory>
#include <string>

#include "crashpad_client.h"

class CrashReporter {
public:
    struct Settings {
        std::string upload_token;    // 64 hexadecimal characters; never logged
        std::string collector_host;  // reports go to https://<host>:6098/post
    };

    CrashReporter();
    // For tests: a client that stands in for the crash-reporting kit.
    explicit CrashReporter(std::unique_ptr<crashpad::CrashpadClient> client);

    // handler: the handler program's path; data_folder: the client's per-user data folder;
    // session_id may be null.
    void start(const std::string& handler, const std::string& data_folder, const char* session_id,
               const Settings& settings);

    const std::string& status() const { return status_; }

    // The annotations of every report (exposed for tests).
    static std::map<std::string, std::string> annotations(const Settings& settings, const char* session_id);

private:
    std::unique_ptr<crashpad::CrashpadClient> client_;
    std::string status_ = "Crashpad client is not started";
};
