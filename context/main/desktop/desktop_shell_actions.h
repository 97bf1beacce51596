#pragma once
// The program's ShellActions: the core's requests to open an address, start the configurator or
// the updater, and the machine checks before the player starts, carried out by the desktop
// services. Any thread for the hand-overs; checkMachine on the player thread.

#include <string>

#include "player_window_link.h"
#include "services/program_starter.h"

class DesktopShellActions final : public ShellActions {
public:
    // program_folder: the client's folder ("" when unknown; the starts then fail with their log).
    explicit DesktopShellActions(std::string program_folder);

    void openUrl(const std::string& url) override;
    bool startConfigurator(const std::string& language, const std::string& launch_url) override;
    void update(const std::string& address, const std::string& launch_url, const std::string& language) override;
    void checkMachine(PlayerWindowLink& windows) override;

private:
    const std::string program_folder_;
    desktop::DetachedProgramStarter starter_;
};
