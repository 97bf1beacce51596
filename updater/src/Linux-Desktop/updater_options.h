#pragma once
// The updater's command line and exit codes. Stateless; any thread.

#include <string>

// The values of the options, each empty unless given.
struct updater_options_s {
    std::string host;      // "-host": address of the update service
    std::string software;  // "-software": software id sent to the service; required
    std::string version;   // "-version": installed version sent to the service; required
    std::string url;       // "-url": launch URL handed to the client when it starts again
    std::string path;      // "-path": the installation folder
    std::string language;  // "-language": language of the texts
};

// The value KorvaneUpdater's main returns. There is no 1; 5 keeps its historical spelling.
enum updater_exit_code {
    UPDATER_SUCCEEDED = 0,
    UPDATER_SOFTWARE_UNDEFINED = 2,
    UPDATER_VERSION_UNDEFINED = 3,
    UPDATER_UPDATE_FAILED = 4,
    UODATER_ARGS_IS_NULL = 5,
    UPDATER_CLIENT_STILL_RUNNING = 6,
    UPDATER_ALREADY_RUNNING = 7,  // another updater works on the same installation
};

// Stores the argument after index in field when the argument at index is exactly the option
// and a value follows it.
bool read_option_value(const char* const* argv, int index, int count, const char* option, std::string& field);

// Every index is examined, values too, so a value that equals an option text is read as that
// option as well; a later occurrence replaces an earlier value; other arguments are ignored.
updater_options_s parse_command_line(const char* const* argv, int count);

// The command line for the log: the launch URL after "-url" with its credentials left out.
std::string command_line_for_log(const char* const* argv, int count);
