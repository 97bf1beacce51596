#include "client_restart.h"

#include <QCoreApplication>

#include "os/process.h"

namespace {

constexpr const char* kClientProgram = "korvane";
constexpr const char* kRestartFlag = "&restart-flag=1";

}  // namespace

QString restart_argument(const QString& launch_url)
{
    return launch_url + kRestartFlag;
}

bool restart_client(const QString& launch_url)
{
    const QString program = QCoreApplication::applicationDirPath() + "/" + kClientProgram;
    return kr_os::start_detached(program.toStdString(), {restart_argument(launch_url).toStdString()}) > 0;
}
