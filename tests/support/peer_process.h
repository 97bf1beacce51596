#pragma once
// A service-side test peer (a Python program of tests/peers, or any command) running beside a
// test: started with pipes on its standard input and output, stopped when it goes.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Debian's interpreter, which has the packages the peers use.
constexpr const char* kPeerPython = "/usr/bin/python3";

// The folder of the Python peers.
std::string peers_dir();

class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& argv);
    // Closes the peer's standard input (peers stop on that), waits briefly, then kills it.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next line the peer printed, without its newline; nothing after the time-out or at the end.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one starts with "PORT "; the number, or 0.
    int read_port(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Exit status once the peer has ended, or nothing while it still runs.
    std::optional<int> exit_status();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

// Runs a command to its end; its exit status (-1 when it could not start). Output goes to *output.
int run_command(const std::vector<std::string>& argv, std::string* output = nullptr);
