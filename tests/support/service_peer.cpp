/*
 * Runs the Python peer as a child process and turns its printed lines into values for the test.
 * The constructor blocks until the peer has announced its port, which url() then builds on.
 * next_request() reads on through the same output, so requests come back in the order they were
 * printed.
 */
#include "service_peer.h"

#include <rapidjson/document.h>

namespace {

std::vector<std::string> command(const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {kPeerPython, peers_dir() + "/service_rest.py"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

std::string member(const rapidjson::Document& document, const char* name)
{
    const auto found = document.FindMember(name);
    // A missing member and one that is not a string both become an empty string.
    return found != document.MemberEnd() && found->value.IsString() ? found->value.GetString() : std::string();
}

}  // namespace

ServicePeer::ServicePeer(const std::vector<std::string>& extra) : process_(command(extra))
{
    port_ = process_.read_port();
}

std::string ServicePeer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::optional<ServiceRequest> ServicePeer::next_request(std::chrono::milliseconds timeout)
{
    static const std::string kPrefix = "REQUEST ";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Recomputed on each pass, so skipped lines use up the caller's time-out instead of
        // restarting it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        const std::optional<std::string> line = process_.read_line(left);
        if (!line)
            return std::nullopt;
        // Other output of the peer is passed over, as is a request line whose JSON does not parse
        // to an object.
        if (line->compare(0, kPrefix.size(), kPrefix) != 0)
            continue;
        rapidjson::Document document;
        document.Parse(line->c_str() + kPrefix.size());
        if (document.HasParseError() || !document.IsObject())
            continue;
        return ServiceRequest{member(document, "method"),       member(document, "target"),
                              member(document, "path"),
                              member(document, "query"),        member(document, "content_type"),
                              member(document, "accept"),       member(document, "body")};
    }
}
