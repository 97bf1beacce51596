/*
 * Starts a program through posix_spawn in a session of its own. start_detached builds the argument
 * and environment texts, then arrays of pointers into them, and hands the arrays to spawn_setup.
 * The texts must stay alive and unchanged until spawn returns, because the arrays own nothing. A
 * failed preparation step gives -1 before a process exists.
 */
#include "os/process.h"

#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace kr_os {

namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path.
class spawn_setup {
public:
    spawn_setup()
    {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~spawn_setup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    // A copy would destroy the same spawn objects twice.
    spawn_setup(const spawn_setup&) = delete;
    spawn_setup& operator=(const spawn_setup&) = delete;

    // A new session, so that the end of our terminal or process group does not end the child;
    // signal mask and handlers as a freshly started program expects them.
    bool detach()
    {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // The mask and the default-signal set take effect only because their flags are set as
        // well.
        return posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
               posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF) == 0;
    }

    bool change_folder(const std::string& folder)
    {
        return posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()) == 0;
    }

    pid_t spawn(const std::string& program, std::vector<char*>& argv, std::vector<char*>& environment)
    {
        pid_t pid = -1;
        // posix_spawn returns the error number itself, so errno is not consulted.
        if (posix_spawn(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environment.data()) != 0)
            return -1;
        return pid;
    }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

// "NAME=value" texts: ours, each of the variables replacing ours of its name.
std::vector<std::string> child_environment(const environment_variables& variables)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        // With LANG=de given, our LANG=C is skipped here and LANG=de is appended below, so the
        // name appears once. An entry without '=' is compared whole, since find then gives npos.
        if (variables.count(text.substr(0, text.find('='))) == 0)
            entries.push_back(text);
    }
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    return entries;
}

// The result ends with the null pointer that marks the end of argv and of the environment. Adding
// to texts afterwards could move the strings and leave the pointers dangling.
std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t start_detached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& working_folder, const environment_variables& variables)
{
    std::vector<std::string> argv_text;
    argv_text.reserve(arguments.size() + 1);
    // By convention argv[0] names the program itself.
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers_to(argv_text);
    std::vector<std::string> environment_text = child_environment(variables);
    std::vector<char*> environment = pointers_to(environment_text);

    spawn_setup setup;
    if (!setup.detach())
        return -1;
    if (!working_folder.empty() && !setup.change_folder(working_folder))
        return -1;
    return setup.spawn(program, argv, environment);
}

}  // namespace kr_os
