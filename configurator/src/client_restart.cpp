/*
 * Restarts the client in two steps: restart_launch_url checks the URL and appends a flag, and
 * restart_client passes the result to a detached process through an environment variable.
 */
#include "client_restart.h"

#include <QCoreApplication>

#include "desktop/program_arguments.h"
#include "os/process.h"

namespace {

constexpr const char* kClientProgram = "korvane";
constexpr const char* kRestartFlag = "&restart-flag=1";

}  // namespace

std::optional<std::string> restart_launch_url(const std::string& launch_url)
{
    // An empty URL passes, and the result is then the flag alone.
    if (!launch_url.empty() && launch_url.front() == '-')
        return std::nullopt;
    return launch_url + kRestartFlag;
}

bool restart_client(const std::string& launch_url)
{
    const std::optional<std::string> handed = restart_launch_url(launch_url);
    if (!handed)
        return false;
    const std::string program = QCoreApplication::applicationDirPath().toStdString() + "/" + kClientProgram;
    return kr_os::start_detached(program, {}, std::string(), {{kLaunchUrlVariable, *handed}}) > 0;
}
