/*
 * Runs the scripted peer as a child process and makes its printed lines available to tests. The
 * constructor blocks until the port has been read. After that wait_for() does the reading, also
 * for drain(), and stores the lines that lines() and received_types() search, so those two never
 * see output that has not been read yet.
 */
#include "link_peer.h"

#include <sstream>


namespace {

std::vector<std::string> peer_argv(const std::string& mode, const TestRsaKey* key, const std::string& script)
{
    std::vector<std::string> argv = {kPeerPython, peers_dir() + "/control_peer.py", "--mode", mode, "--script", script,
                                     "--timeout", "10"};
    if (key && mode != "plain")
        argv.insert(argv.end(), {"--private-key", key->private_key_path});
    return argv;
}

}  // namespace

LinkPeer::LinkPeer(const std::string& mode, const TestRsaKey* key, const std::string& script)
    : process_(peer_argv(mode, key, script),
               {std::string("PYTHONPATH=") + peers_dir() + ":" + KR_TEST_PROTOCOL_PYTHON_DIR, "PYTHONDONTWRITEBYTECODE=1"})
{
    port_ = static_cast<uint16_t>(process_.read_port(std::chrono::seconds(15)));
}

// Matches only newly read lines, not stored ones, and stops at the first match, leaving later
// output unread.
bool LinkPeer::wait_for(const std::string& prefix, const std::function<void()>& pump,
                        std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Calling an empty std::function would throw.
        if (pump)
            pump();
        // The short wait keeps pump running while the peer is silent.
        if (const auto line = process_.read_line(std::chrono::milliseconds(2))) {
            lines_.push_back(*line);
            if (line->rfind(prefix, 0) == 0)
                return true;
        }
    }
    return false;
}

void LinkPeer::drain(const std::function<void()>& pump, std::chrono::milliseconds period)
{
    // The prefix is one the peer is not expected to print, so the wait runs to its time-out.
    wait_for("\x01never", pump, period);
}

std::vector<std::string> LinkPeer::lines(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}

std::vector<int> LinkPeer::received_types() const
{
    std::vector<int> types;
    for (const std::string& line : lines("RECV ")) {
        // Skips the five characters of "RECV ", so "RECV 7 x" gives 7; text that is not a number
        // gives 0.
        std::istringstream fields(line.substr(5));
        int type = 0;
        fields >> type;
        types.push_back(type);
    }
    return types;
}

// An empty modulus makes key_ null, but the three settings are still set.
InstalledTestKey::InstalledTestKey()
    : key_(shared_test_rsa_key().modulus_base64.empty() ? nullptr : &shared_test_rsa_key()),
      manager_(KR_ENV_SECURITY_MANAGER_RSA_MODULUS, shared_test_rsa_key().modulus_base64),
      game_server_(KR_ENV_SECURITY_GAME_SERVER_RSA_MODULUS, shared_test_rsa_key().modulus_base64),
      input_(KR_ENV_SECURITY_INPUT_RSA_MODULUS, shared_test_rsa_key().modulus_base64)
{
}
