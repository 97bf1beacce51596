#pragma once
// The loopback stand-in for the service's web interfaces (tests/peers/service_rest.py): the
// analytics collector, the statistics collector and the REST API, with every request it
// received reported back to the test.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

struct ServiceRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    std::string query;
    std::string content_type;
    std::string accept;
    std::string body;
};

class ServicePeer {
public:
    // extra: further command-line options of the peer (--partner, --key, --game-id).
    explicit ServicePeer(const std::vector<std::string>& extra = {});

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path = "") const;
    // The next request the peer received, or nothing after the time-out.
    std::optional<ServiceRequest> next_request(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    ChildProcess process_;
    int port_ = 0;
};
