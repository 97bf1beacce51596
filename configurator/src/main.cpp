// korvane_configurator [language [launch URL]]: edits the client's settings and, when it was
// given a launch URL, starts the client again with it. The client hands the launch URL over in
// the environment, which only the same user can read; one among the arguments still counts.

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <string>

#include "client_restart.h"
#include "desktop/command_line_mask.h"
#include "desktop/program_arguments.h"
#include "dialog_configurator.h"
#include "font_registry.h"
#include "os/instance_lock.h"
#include "translation.h"

namespace {

// One configurator per user at a time; a second start ends at once.
constexpr const char* kInstanceLockName = "7c339270-41ba-4322-9ecd-42012676b01e";
constexpr const char* kDefaultLanguage = "en";

struct command_line {
    QString language = kDefaultLanguage;
    // The client's bytes, handed back unchanged on the restart.
    std::string launch_url;
};

command_line read_command_line(const ProgramArguments& program_arguments, const std::string& handed_launch_url)
{
    const int argc = program_arguments.count();
    const char* const* argv = program_arguments.values();
    command_line arguments;
    if (argc > 1)
        arguments.language = QString::fromLocal8Bit(argv[1]);
    if (argc > 2)
        arguments.launch_url = argv[2];
    if (!handed_launch_url.empty())
        arguments.launch_url = handed_launch_url;
    return arguments;
}

void load_style_sheet(QApplication& application)
{
    QFile style(":/qss/style.qss");
    if (style.open(QIODevice::ReadOnly))
        application.setStyleSheet(QString::fromUtf8(style.readAll()));
}

}  // namespace

int main(int argc, char** argv)
{
    // First of all: other users can read our arguments, only the copy keeps the credentials.
    const ProgramArguments program_arguments(argc, argv, ScrubLaunchUrls);
    const command_line arguments = read_command_line(program_arguments, TakeHandedLaunchUrl());

    const kr_os::instance_lock lock(kInstanceLockName);
    if (!lock.held())
        return 0;

    // Qt reads options such as -platformpluginpath from its arguments. Ours come from the
    // client, the language and the URL from a launch link, so Qt gets the program name only.
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    application.setWindowIcon(QIcon(":/icons/korvane.ico"));
    font_registry::instance().add_font(":/fonts/Roboto-Bold.ttf", kRobotoBold);
    font_registry::instance().add_font(":/fonts/Roboto-Regular.ttf", kRobotoRegular);
    load_style_sheet(application);
    load_translation(translator_instance(), arguments.language);

    int result = 0;
    {
        dialog_configurator dialog(arguments.launch_url.empty());
        QObject::connect(&dialog, &QDialog::finished, &application, &QApplication::quit);
        dialog.show();
        result = application.exec();
        if (!arguments.launch_url.empty())
            restart_client(arguments.launch_url);
        release_translator();
        font_registry::release();
    }
    return result;
}
