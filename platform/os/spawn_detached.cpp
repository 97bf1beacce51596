/*
 * Starts a program through posix_spawn in a new session, with no signals blocked and with our
 * environment. One flag chains the set-up steps, so a failed step skips the spawn but still
 * reaches the destroy calls.
 */
#include "os/spawn_detached.h"

#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace kr_os {

pid_t spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& working_folder)
{
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of texts, so texts must be complete before this loop and
    // outlive the spawn.
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    bool ready = posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                 posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                 posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF) == 0;
    if (ready && !working_folder.empty())
        ready = posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str()) == 0;
    pid_t pid = -1;
    // posix_spawn returns its error instead of setting errno. pid is reset because a failed call
    // may leave it unspecified.
    if (ready && posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

}  // namespace kr_os
