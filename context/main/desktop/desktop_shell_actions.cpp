#include "desktop_shell_actions.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "logger/logger.h"
#include "message_texts.h"
#include "os/loaded_modules.h"
#include "os/program_info.h"
#include "os/user_folders.h"
#include "services/conflicting_software.h"
#include "services/firewall_check.h"
#include "services/program_launch.h"
#include "services/registry.h"
#include "services/url_opening.h"
#include "shell_identity.h"

namespace {

// The firewall layer reports no profile that blocks outbound connections on Linux, so this is
// never asked. Should it be, no rule is added on the player thread's guess (the answer would need
// a box of the UI thread that the player thread waits for), and no refusal is kept for a user
// who was never asked.
class UnaskedFirewallQuestion final : public desktop::AbstractFirewallQuestion {
public:
    Answer AskUser() override
    {
        KR_LOG(KR_LOG_WARNING, "%s", GetMessageText(MT_FIREWALL_QUESTION).c_str());
        return Answer::NotAsked;
    }
};

// The client and the updater beside the current folder, read before the player thread moves to
// the program folder.
desktop::FirewallRuleGroup KorvaneRules()
{
    std::string program;
    kr_os::program_path(program);
    char current[PATH_MAX] = {};
    std::string updater;
    if (::getcwd(current, sizeof(current)) != nullptr) {
        updater = std::string(current) + "/" + desktop::kUpdaterFileName;
    } else {
        const int error = errno;
        KR_LOG(KR_LOG_ERROR, "Getting current path failed with error (%d) %s", error, std::strerror(error));
    }
    return {"Korvane",
            {{"KorvaneClient", program, "Allow output connections to Korvane client"},
             {"KorvaneUpdater", updater, "Allow output connections to Korvane updater"}}};
}

}  // namespace

DesktopShellActions::DesktopShellActions(std::string program_folder) : program_folder_(std::move(program_folder)) {}

void DesktopShellActions::openUrl(const std::string& url)
{
    desktop::OpenUrl(url, starter_);
}

bool DesktopShellActions::startConfigurator(const std::string& language, const std::string& launch_url)
{
    return desktop::StartKorvaneConfigurator(program_folder_, language, launch_url, starter_);
}

void DesktopShellActions::update(const std::string& address, const std::string& launch_url,
                                 const std::string& language)
{
    std::string runtime;
    kr_os::runtime_folder(runtime);
    desktop::UpdaterLauncher(program_folder_, runtime, {kSoftwareId, kBuildNumber}, starter_)
        .Update(address, launch_url, language);
}

void DesktopShellActions::checkMachine(PlayerWindowLink& windows)
{
    const std::unique_ptr<desktop::AbstractRegistry> registry = desktop::open_user_registry();
    desktop::UserProgramKey user_key(*registry);
    UnaskedFirewallQuestion question;
    desktop::CheckFirewall(KorvaneRules(), desktop::FirewallAccess(), question, user_key);

    desktop::ConflictingSoftware software(*registry, kr_os::loaded_module_names);
    if (software.NeedDrWebWarning())
        windows.showNotice(MT_DRWEB_ADVICE);
    if (software.NeedRaptrWarning())
        windows.showNotice(MT_GAMING_SOFTWARE_ADVICE);
}
