// KorvaneUpdater: brings the client's installation up to the newest release and starts the
// client again. Started by the client from a temporary copy.

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "desktop/command_line_mask.h"
#include "desktop/program_arguments.h"
#include "logger/logger.h"
#include "os/process_list.h"
#include "os/process.h"
#include "os/user_folders.h"
#include "thread_monitor/thread_monitor_service.h"
#include "updater_application.h"
#include "updater_display.h"

namespace {

// The console, and "updater.log" in the user's application-data folder, which every run starts
// anew; without that folder the updater runs without a log file.
void init_logging()
{
    korvane_log_add_console_sink(KR_LOG_DEBUG);
    std::string folder;
    if (kr_os::user_data_folder(folder))
        korvane_log_add_file_sink(KR_LOG_DEBUG, (folder + "/updater.log").c_str());
}

// Records reach the outputs on the log's reader thread, and removing an output drops what it
// has not received yet: the last line, once delivered, shows that everything before it was too.
constexpr const char* kLastLine = "Updater exits with code";
constexpr std::chrono::milliseconds kLastLineWait(2000);

void last_line_sink(const korvane_log_record* record)
{
    if (std::strstr(record->line, kLastLine))
        static_cast<std::atomic<bool>*>(record->context)->store(true);
}

void log_last_line(int code)
{
    std::atomic<bool> delivered{false};
    korvane_log_add_sink(KR_LOG_INFO, last_line_sink, &delivered);
    KR_LOG_AS(KR_LOG_INFO, kProgramLogName, "%s %d", kLastLine, code);
    const auto deadline = std::chrono::steady_clock::now() + kLastLineWait;
    while (!delivered.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    korvane_log_remove_sink(last_line_sink, nullptr);
}

// The name of the client's processes that the updater waits for. Tests name one of their own
// in KR_TEST_UPDATER_CLIENT_NAME, so that a client running elsewhere on the machine (a user's,
// another test's) cannot hold them up; nothing else reads it.
std::string awaited_client_name()
{
    const char* name = std::getenv("KR_TEST_UPDATER_CLIENT_NAME");
    return name != nullptr && *name != '\0' ? name : kClientProgram;
}

void exit_steps(int code)
{
    log_last_line(code);
    korvane_log_remove_file_sink();
    korvane_log_remove_console_sink();
    ThreadMonitorService::destroy_instance();
}

}  // namespace

int main(int argc, char** argv)
{
    // Other users can read our arguments: only the copy keeps a launch URL's credentials. The
    // client hands the launch URL over in the environment; "-url" of a hand-made start still
    // counts, the handed URL after it wins.
    ProgramArguments arguments(argc, argv, ScrubLaunchUrls);
    const std::string handed_launch_url = TakeHandedLaunchUrl();
    if (!handed_launch_url.empty()) {
        arguments.add("-url");
        arguments.add(handed_launch_url);
    }

    init_logging();
    ThreadMonitorService::instance()->start();

    UpdaterDisplay display;
    UpdaterMachine machine;
    machine.is_client_running = [name = awaited_client_name()] { return kr_os::is_process_running(name); };
    machine.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    machine.open_window = [&display](const std::string& title) { return display.open_window(title); };
    machine.start_program = [](const std::string& program, const std::vector<std::string>& program_arguments,
                               const std::string& folder, const kr_os::environment_variables& variables) {
        kr_os::start_detached(program, program_arguments, folder, variables);
    };
    machine.questions = &display.questions();

    const int code = run_updater(arguments.count(), arguments.values(), machine);
    exit_steps(code);
    return code;
}
