/*
 * Starts a program with its standard output on a pipe and reads that pipe line by line against a
 * deadline. Bytes collect in pending_ until a line is complete, and read_port() and run_command()
 * are built on read_line(). The pid is valid for signals only until wait() reaps it, which reaped_
 * records.
 */
#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is used. The closing null marks the end, since posix_spawn takes no count.
std::vector<char*> c_strings(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// An exit code of 3 gives 3; death by a signal gives -1.
int decode_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::string peers_dir()
{
    return KR_TEST_PEERS_DIR;
}

// On failure pid_ stays -1 and nothing is thrown, so callers check started().
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_environment)
{
    int pipe_fds[2];
    if (argv.empty() || pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> arguments = argv;
    // An extra entry replaces the inherited one of the same name: with both present, the child
    // would read whichever comes first.
    const auto overridden = [&](const std::string& entry) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos)
            return false;
        // The name keeps its '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves "PATHS=1"
        // alone.
        const std::string name = entry.substr(0, equals + 1);
        for (const std::string& extra : extra_environment)
            if (extra.compare(0, name.size(), name) == 0)
                return true;
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!overridden(*entry))
            environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    auto argument_pointers = c_strings(arguments);
    auto environment_pointers = c_strings(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on standard output stays open across exec, while both original pipe ends close
    // there through O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, argument_pointers.data(),
                                   environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end open, reading would never reach the end of output.
    close(pipe_fds[1]);
    if (result != 0) {
        close(pipe_fds[0]);
        return;
    }
    pid_ = pid;
    stdout_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_) {
        // The child is not reaped yet, so its pid cannot have passed to another process.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (stdout_fd_ >= 0) {
        close(stdout_fd_);
    }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines are served before the clock is checked, so they come out even when the
        // time is used up.
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // Rounded up: a wait of 1 ms must still look at the pipe.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (stdout_fd_ < 0 || left <= 0) {
            return std::nullopt;
        }
        pollfd poll_fd{stdout_fd_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, and the deadline check above ends
        // the loop.
        if (poll(&poll_fd, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(stdout_fd_, buffer, sizeof(buffer));
        // At the end of output, an unfinished last line is still returned once; later calls give
        // nullopt.
        if (got <= 0) {
            close(stdout_fd_);
            stdout_fd_ = -1;
            if (pending_.empty()) {
                return std::nullopt;
            }
            std::string last;
            last.swap(pending_);
            return last;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

int ChildProcess::read_port(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (auto line = read_line(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()))) {
        // "PORT 4433" gives 4433, read from offset 5. Earlier lines are consumed.
        if (line->rfind("PORT ", 0) == 0)
            return std::atoi(line->c_str() + 5);
    }
    return 0;
}

void ChildProcess::send_signal(int signal)
{
    if (pid_ > 0 && !reaped_)
        kill(pid_, signal);
}

int ChildProcess::wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = Clock::now() + timeout;
    // Polls every 5 ms, at least once even with a zero time-out. Later calls return the stored
    // status.
    while (!reaped_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            exit_status_ = decode_status(status);
            break;
        }
        if (done < 0 || Clock::now() >= deadline) {
            return -1;
        }
        usleep(5000);
    }
    return exit_status_;
}

CommandResult run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const std::vector<std::string>& extra_environment)
{
    CommandResult result;
    ChildProcess child(argv, extra_environment);
    if (!child.started()) {
        return result;
    }
    const auto deadline = Clock::now() + timeout;
    // Output is drained before waiting, because a child blocked on a full pipe would never exit.
    while (auto line = child.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
        result.output += *line + "\n";
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Leaves at least 100 ms, since output can end just before the process does. After a time-out
    // this gives -1 and the destructor kills the child.
    result.exit_status = child.wait(std::max(left, std::chrono::milliseconds(100)));
    return result;
}
