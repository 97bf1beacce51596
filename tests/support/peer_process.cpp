/*
 * Starts a child process with its standard input and output on pipes, reads its output line by
 * line against a deadline, and reaps it. The constructor reports failure through a pid that stays
 * -1 rather than by throwing. Bytes read past a newline wait in pending_ for the next read_line(),
 * and the exit status is kept once collected. run_command() builds on the same class to run a
 * command to its end.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

std::string peers_dir()
{
    return KR_TEST_PEERS_DIR;
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv)
{
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of the child; the dup2 copies made below do not
    // inherit the flag and survive as its standard streams.
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // posix_spawnp takes non-const char pointers, so they point into this copy, which must not
    // change until the call returns.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends: while it held out[1] itself, reading would never meet the
    // end of the output.
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
}

PeerProcess::~PeerProcess()
{
    if (stdin_fd_ >= 0)
        close(stdin_fd_);
    if (pid_ > 0) {
        // Up to 100 waits of 20 ms, about 2 seconds, before the kill.
        for (int i = 0; i < 100 && !exit_status(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!exit_status()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (stdout_fd_ >= 0)
        close(stdout_fd_);
}

std::optional<std::string> PeerProcess::read_line(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        // Rounded up, so that 0.4 ms left still polls for 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stdout_fd_ < 0)
            return std::nullopt;
        pollfd readable{stdout_fd_, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[512];
        const ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        pending_.append(chunk, static_cast<size_t>(n));
    }
}

int PeerProcess::read_port(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = read_line(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        if (!line)
            return 0;
        if (line->rfind("PORT ", 0) == 0)
            return std::stoi(line->substr(5));
    }
    return 0;
}

std::optional<int> PeerProcess::exit_status()
{
    // waitpid hands out a status once, so later calls answer from the stored one.
    if (status_ || pid_ <= 0)
        return status_;
    int status = 0;
    // A signal death is reported the way shells do: SIGKILL, 9, gives 137.
    if (waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

int run_command(const std::vector<std::string>& argv, std::string* output)
{
    PeerProcess process(argv);
    if (process.pid() <= 0)
        return -1;
    std::string text;
    while (auto line = process.read_line(std::chrono::seconds(60)))
        text += *line + "\n";
    // The output can end before the process does, so its exit is awaited for up to 30 seconds
    // more.
    for (int i = 0; i < 3000 && !process.exit_status(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (output)
        *output = text;
    return process.exit_status().value_or(-1);
}
