/*
 * Starts the crash handler as a child process and lets the caller wait until it reports ready.
 * StartHandler passes the annotations through one pipe and keeps the read end of a second one, on
 * which WaitForHandlerStart later expects a single byte. The client object owns that descriptor
 * until it is destroyed or another start replaces it.
 */
#include "crashpad_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/child_reaper.h"

extern char** environ;

namespace crashpad {

namespace {

// The handler finds the two pipes at these descriptors.
constexpr int kAnnotationsFd = 3;
constexpr int kReadyFd = 4;

struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        // Close-on-exec matters for the annotation pipe: a handler that inherited its write end
        // would hold its own input open and never see the end of the lines.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    // Ends that are still -1 are skipped, so this also works on a pipe whose open failed or was
    // never tried.
    void close_all() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
        read = write = -1;
    }
};

// A pipe may take only part of the text, so the loop continues from the bytes already written. An
// interrupted write is retried; another error gives false.
bool write_all(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// A newline ends an annotation line, so one inside a field must not appear raw. Escaping the
// backslash too keeps a literal backslash followed by n distinct from an escaped newline.
void append_escaped(std::string& text, const std::string& field)
{
    for (char c : field) {
        switch (c) {
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        default:
            text += c;
        }
    }
}

// The lines of the annotation pipe.
std::string encode_annotations(const std::map<std::string, std::string>& annotations)
{
    std::string text;
    for (const auto& [name, value] : annotations) {
        append_escaped(text, name);
        text += '=';
        append_escaped(text, value);
        text += '\n';
    }
    return text;
}

}  // namespace

CrashpadClient::CrashpadClient() = default;

CrashpadClient::~CrashpadClient()
{
    if (ready_fd_ >= 0)
        ::close(ready_fd_);
}

bool CrashpadClient::StartHandler(const std::string& handler, const std::string& database,
                                  const std::string& /*metrics_dir*/, const std::string& url,
                                  const std::map<std::string, std::string>& annotations,
                                  const std::vector<std::string>& arguments, bool /*restartable*/,
                                  bool /*asynchronous_start*/)
{
    Pipe annotation_pipe;
    Pipe ready_pipe;
    if (!annotation_pipe.open() || !ready_pipe.open()) {
        annotation_pipe.close_all();
        ready_pipe.close_all();
        return false;
    }

    std::vector<std::string> argv_text = {handler,
                                          "--database=" + database,
                                          "--url=" + url,
                                          "--monitor-pid=" + std::to_string(getpid()),
                                          "--annotations-fd=" + std::to_string(kAnnotationsFd),
                                          "--ready-fd=" + std::to_string(kReadyFd)};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into argv_text, so they are taken only after the last insert, which could
    // move the strings, and argv_text must stay unchanged until the spawn.
    for (std::string& argument : argv_text)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, annotation_pipe.read, kAnnotationsFd);
    posix_spawn_file_actions_adddup2(&actions, ready_pipe.write, kReadyFd);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, 0 on success.
    const int spawned = posix_spawn(&pid, handler.c_str(), &actions, nullptr, argv.data(), environ);
    // The child has its own copies by now. Our copy of the ready pipe's write end must go, or a
    // handler that died would not show up as a hang-up in WaitForHandlerStart.
    posix_spawn_file_actions_destroy(&actions);
    ::close(annotation_pipe.read);
    ::close(ready_pipe.write);
    if (spawned != 0) {
        ::close(annotation_pipe.write);
        ::close(ready_pipe.read);
        return false;
    }

    // Collected the moment it ends, should it end before us.
    reaper_ = std::make_unique<kr_os::child_reaper>(pid);

    // The handler reads the lines until the pipe closes. A handler that dies early must not
    // take us with it through SIGPIPE.
    const std::string text = encode_annotations(annotations);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    // The result is not used: a failed write does not fail the start. The call can block while the
    // pipe is full, until the handler reads or exits.
    write_all(annotation_pipe.write, text);
    sigaction(SIGPIPE, &previous, nullptr);
    ::close(annotation_pipe.write);

    // A repeated start drops the ready pipe of the previous handler, so later waits concern the
    // new one.
    if (ready_fd_ >= 0)
        ::close(ready_fd_);
    ready_fd_ = ready_pipe.read;
    return true;
}

bool CrashpadClient::WaitForHandlerStart(unsigned int timeout_ms)
{
    if (ready_fd_ < 0)
        return false;
    pollfd ready{ready_fd_, POLLIN, 0};
    int result = 0;
    do {
        // A timeout of 0xFFFFFFFF becomes -1, which poll takes as no time limit.
        result = ::poll(&ready, 1, static_cast<int>(timeout_ms));
    } while (result < 0 && errno == EINTR);
    if (result <= 0)
        return false;
    char byte = 0;
    // poll also wakes when the handler exits without writing; read then returns 0 and the result
    // is false. The byte is consumed, so a second call waits for another one.
    return ::read(ready_fd_, &byte, 1) == 1;
}

}  // namespace crashpad
