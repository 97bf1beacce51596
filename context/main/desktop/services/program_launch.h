#pragma once
// Handing work to the client's companion programs: the updater, started from a temporary copy
// so that it can replace the installed files, and the configurator.
//
// Threads: any thread, one call at a time (the player thread, and the UI thread at start-up).

#include <string>

#include "program_starter.h"

namespace desktop {

constexpr const char* kUpdaterFileName = "KorvaneUpdater";
constexpr const char* kUpdaterCopyFolderName = "KorvaneUpdaterTemp";
constexpr const char* kConfiguratorFileName = "korvane_configurator";

// True unless asking for the path's status reports an error or that nothing is there.
bool PathExists(const std::string& path);

// What the client tells the updater about itself: the values the shell writes into kr_args.
struct ClientIdentity {
    std::string software_id;
    int build_number = 0;
};

class UpdaterLauncher {
public:
    // program_folder: the client's folder (empty when unknown). temporary_parent: the user's
    // private folder for run-time files (kr_os::runtime_folder; empty when unknown), in which the
    // copy folder is made. The starter must outlive the launcher.
    UpdaterLauncher(std::string program_folder, std::string temporary_parent, ClientIdentity identity,
                    AbstractProgramStarter& starter);

    // Copies the updater and the libraries beside it into the copy folder (emptied first) and
    // starts the copy there, the launch URL in its environment, without waiting: the client quits right after, and the updater
    // waits for that before it replaces files. Every failure is logged and starts nothing.
    void Update(const std::string& update_address, const std::string& launch_url, const std::string& language);

private:
    bool PrepareCopyFolder(std::string& copy_folder) const;
    bool CopyUpdaterFiles(const std::string& copy_folder) const;

    std::string program_folder_;
    std::string temporary_parent_;
    ClientIdentity identity_;
    AbstractProgramStarter& starter_;
};

// Starts the configurator from the program folder with the language and, when not empty, the
// launch URL in its environment (after which the configurator restarts the client). True when
// it was started.
bool StartKorvaneConfigurator(const std::string& program_folder, const std::string& language,
                              const std::string& launch_url, AbstractProgramStarter& starter);

}  // namespace desktop
