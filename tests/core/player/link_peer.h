#pragma once
// The scripted control-link peer (tests/peers/control_peer.py) for the connection, session and
// dispatcher tests, and the settings the links read: one test RSA key serves as the built-in key
// of every peer kind.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "scoped_setting.h"
#include "framing_fixtures.h"

// "plain" (game controller), "encrypted" (manager, game server) or "input" (TCP input).
class LinkPeer {
public:
    // script: the peer's JSON script (see control_peer.py).
    LinkPeer(const std::string& mode, const TestRsaKey* key, const std::string& script = "[]");

    uint16_t port() const { return port_; }
    // Reads the peer's lines, calling pump between reads, until one starts with prefix; false
    // after the time-out. Every line read is kept.
    bool wait_for(const std::string& prefix, const std::function<void()>& pump = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads, pumping, for the whole period (to show that something does not arrive).
    void drain(const std::function<void()>& pump, std::chrono::milliseconds period);
    // The lines read so far that start with prefix.
    std::vector<std::string> lines(const std::string& prefix = "") const;
    // The type numbers of the RECV lines read so far, in order.
    std::vector<int> received_types() const;
    int wait() { return process_.wait(std::chrono::seconds(15)); }

private:
    ChildProcess process_;
    uint16_t port_ = 0;
    std::vector<std::string> lines_;
};

// The process's one test key pair, set as the manager's, the game server's and the input
// stream's key for the life of the object; the earlier keys come back when it goes. key() is
// null when openssl failed.
class InstalledTestKey {
public:
    InstalledTestKey();
    const TestRsaKey* key() const { return key_; }

private:
    const TestRsaKey* key_;
    kr_test::ScopedSetting manager_;
    kr_test::ScopedSetting game_server_;
    kr_test::ScopedSetting input_;
};
