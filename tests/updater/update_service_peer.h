#pragma once
// The loopback update service (tests/peers/update_service.py) and the manifest that tells it
// which lists and files to serve, for the updater's tests.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

struct ServedFile {
    ServedFile(std::string name, std::string content, std::string mode = "ok")
        : name(std::move(name)), content(std::move(content)), mode(std::move(mode))
    {
    }

    std::string name;     // as the answer lists it
    std::string content;  // served bytes (before the mode changes them)
    std::string mode;
    std::optional<long long> announced_size;  // default: the content's size
    int bytes_per_second = 0;                 // for "throttle"
};

struct ServedList {
    ServedList(std::string version, std::vector<ServedFile> files = {})
        : version(std::move(version)), files(std::move(files))
    {
    }
    // An answer of the text with the status instead of a generated document.
    static ServedList raw_answer(std::string text, int status = 200)
    {
        ServedList list("");
        list.raw = std::move(text);
        list.status = status;
        return list;
    }

    std::string version;
    std::vector<ServedFile> files;
    std::optional<std::string> raw;  // answered verbatim instead of a generated document
    int status = 200;
};

class UpdateServicePeer {
public:
    static constexpr const char* kSoftware = "linux-desktop";

    // tls: {"--cert", file, "--key", file} to serve HTTPS.
    explicit UpdateServicePeer(const std::vector<std::string>& tls = {});

    // Writes the manifest the service reads at its next request.
    void serve(const ServedList& installed, const ServedList& newest);
    std::string address(const char* scheme = "http") const;
    // The next request line ("POST /update <body>" or "GET <path> "); nothing after the time-out.
    std::optional<std::string> next_request(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::string write_list(const ServedList& list, int& counter) const;

    TempFolder folder_;
    std::string manifest_;
    ChildProcess process_;
    int port_ = 0;
};
