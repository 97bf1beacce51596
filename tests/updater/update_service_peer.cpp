/*
 * Runs a Python update service as a child process on the loopback address and steers it through a
 * JSON manifest in a temporary folder. serve() builds the manifest from two lists, and
 * write_list() puts the bytes of each generated entry into a file of its own, so the JSON carries
 * paths instead of contents. The constructor starts the child, publishes a first manifest and then
 * waits for the port, which address() needs. next_request() reads the child's output to tell a
 * test what was asked for.
 */
#include "update_service_peer.h"

#include <fstream>

namespace {

std::string json_text(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            // Six characters and the terminator fit the eight bytes: a newline becomes a backslash
            // and u000a. The cast above keeps bytes from 0x80 up out of this branch, so UTF-8
            // passes unchanged.
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

UpdateServicePeer::UpdateServicePeer(const std::vector<std::string>& tls)
    : manifest_(folder_.path() + "/manifest.json"),
      process_([&] {
          std::vector<std::string> argv = {kPeerPython, peers_dir() + "/update_service.py", "--manifest", manifest_};
          argv.insert(argv.end(), tls.begin(), tls.end());
          return argv;
      }())
{
    serve(ServedList("1"), ServedList("1"));
    port_ = process_.read_port();
}

std::string UpdateServicePeer::write_list(const ServedList& list, int& counter) const
{
    if (list.raw)
        return "{\"raw\": " + json_text(*list.raw) + ", \"status\": " + std::to_string(list.status) + "}";
    std::string json = "{\"version\": " + json_text(list.version) + ", \"files\": [";
    for (size_t i = 0; i < list.files.size(); ++i) {
        const ServedFile& file = list.files[i];
        // Both lists draw on one counter, so equal names in them still get separate content files.
        const std::string content_file = folder_.write_file("content" + std::to_string(counter++), file.content);
        json += (i ? ", " : "") + std::string("{\"name\": ") + json_text(file.name) +
                ", \"content_file\": " + json_text(content_file) + ", \"mode\": " + json_text(file.mode) +
                ", \"bytes_per_second\": " + std::to_string(file.bytes_per_second);
        if (file.announced_size)
            json += ", \"size\": " + std::to_string(*file.announced_size);
        json += "}";
    }
    return json + "]}";
}

void UpdateServicePeer::serve(const ServedList& installed, const ServedList& newest)
{
    int counter = 0;
    const std::string json = "{\"software\": " + json_text(kSoftware) + ", \"installed\": " +
                             write_list(installed, counter) + ", \"newest\": " + write_list(newest, counter) + "}";
    // Written whole under another name, then renamed, so the service never reads half of it.
    const std::string staging = folder_.write_file("manifest.json.new", json);
    std::rename(staging.c_str(), manifest_.c_str());
}

std::string UpdateServicePeer::address(const char* scheme) const
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/update";
}

std::optional<std::string> UpdateServicePeer::next_request(std::chrono::milliseconds timeout)
{
    for (;;) {
        std::optional<std::string> line = process_.read_line(timeout);
        if (!line)
            return std::nullopt;
        // Other output of the child is skipped, and the time-out starts afresh for each line read.
        if (line->rfind("REQUEST ", 0) == 0)
            return line->substr(8);
    }
}
