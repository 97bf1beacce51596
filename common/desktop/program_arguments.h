#pragma once
// How the client and its companion programs (the updater, the configurator) receive their
// arguments. Linux shows a process's arguments to every local user (/proc/<pid>/cmdline) but
// its environment only to its own user: each program keeps a copy of its arguments and
// overwrites the credentials in the original, and the launch URL travels from one program to
// the next in the environment.
//
// Threads: the main thread at the start of main, before any other thread runs (the environment
// is changed).

#include <string>
#include <vector>

// The variable that hands the launch URL to a program the client starts, and back to the
// client when that program starts it again.
constexpr const char* kLaunchUrlVariable = "KORVANE_LAUNCH_URL";

// The launch URL handed over in the environment, empty when there is none. The variable is
// removed, so that no program started later inherits it: the configurator started by its hot
// key would take it for a request to restart the client.
std::string TakeHandedLaunchUrl();

// The program's arguments, copied before the scrub overwrites what they must not show in the
// process's argument memory.
class ProgramArguments {
public:
    using Scrub = void (*)(int argc, char* argv[]);

    ProgramArguments(int argc, char* argv[], Scrub scrub);
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    void add(std::string argument);
    int count() const { return static_cast<int>(texts_.size()); }
    // Like argv: count() texts and a null; valid until the next add.
    const char* const* values() const { return pointers_.data(); }

private:
    void pointAtTexts();

    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};
