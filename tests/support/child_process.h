#pragma once
// Child programs for tests (openssl, the Python peers): started from an argument vector (no
// shell, so argv[0] is a full path), with every wait bounded. A ChildProcess still running at destruction is killed by its
// own pid and reaped.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Debian's interpreter, which has the packages the Python peers use.
constexpr const char* kPeerPython = "/usr/bin/python3";

// The folder of the Python peers (tests/peers).
std::string peers_dir();

struct CommandResult {
    int exit_status = -1;  // -1 when the program could not run, was killed or timed out
    std::string output;    // everything written to standard output
};

// Runs the program to its end (or kills it after the time-out) and returns its output.
// extra_environment holds "NAME=value" entries added to the test's own environment, each
// replacing a variable of the same name.
CommandResult run_command(const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          const std::vector<std::string>& extra_environment = {});

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The next line of standard output without its line break; nullopt at end or time-out.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one starts with "PORT " (how the peers announce where they listen);
    // the number, or 0.
    int read_port(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends the signal to the child while it has not been reaped.
    void send_signal(int signal);
    // The exit status; -1 when it did not end within the time-out (it keeps running).
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string pending_;
    int exit_status_ = -1;
    bool reaped_ = false;
};
