#pragma once
// The Python speed-test server (tests/peers/speed_test_peer.py) on loopback, holding the test
// key pair's private half; the client's side takes the public half as the game server's key.

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "framing_fixtures.h"
#include "player/states/speed_test_session.h"

inline std::vector<std::string> peerEnvironment()
{
    return {std::string("PYTHONPATH=") + peers_dir() + ":" + KR_TEST_PROTOCOL_PYTHON_DIR};
}

// One speed-test server and the lines it reported.
class SpeedTestPeer {
public:
    explicit SpeedTestPeer(std::vector<std::string> options)
        : process_(arguments(std::move(options)), peerEnvironment()), port_(process_.read_port())
    {
    }

    uint16_t port() const { return static_cast<uint16_t>(port_); }
    // Reads lines until one starts with prefix; false after the time-out.
    bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto line = process_.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!line)
                return false;
            lines_.push_back(*line);
            if (line->rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }
    // The names of the messages received so far, in order.
    std::vector<std::string> received() const
    {
        std::vector<std::string> names;
        for (const std::string& line : lines_)
            if (line.rfind("RECEIVED ", 0) == 0)
                names.push_back(line.substr(9, line.find(' ', 9) - 9));
        return names;
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    static std::vector<std::string> arguments(std::vector<std::string> options)
    {
        std::vector<std::string> argv = {kPeerPython, peers_dir() + "/speed_test_peer.py", "--key-file",
                                         shared_test_rsa_key().private_key_path, "--limit", "30"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }

    ChildProcess process_;
    int port_;
    std::vector<std::string> lines_;
};

// What the manager's direction names: the server on loopback at port.
inline SpeedTestDirection directionTo(uint16_t port)
{
    SpeedTestDirection direction;
    direction.host = "127.0.0.1";
    direction.port = port;
    direction.server_name = "st-1";
    direction.session_token = "session-token";
    direction.connect_id = 77;
    direction.ping = 12000;
    return direction;
}
