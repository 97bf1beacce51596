#include "kr_main.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/common/crash_reporter.h"
#include "common/version.h"
#include "desktop/command_line_mask.h"
#include "desktop/kr_args.h"
#include "desktop_player_window.h"
#include "desktop_shell_actions.h"
#include "environment_system/environment_system.h"
#include "kr_context.h"
#include "logger/logger.h"
#include "message_texts.h"
#include "os/handover.h"
#include "os/instance_lock.h"
#include "os/program_info.h"
#include "os/user_folders.h"
#include "player_container.h"
#include "player_platform.h"
#include "player_thread.h"
#include "services/system_facts_linux.h"
#include "services/system_info_list.h"
#include "shell_identity.h"
#include "thread_monitor/thread_monitor_service.h"
#include "window/window.h"

namespace {

// The UI thread's longest wait for events between its watchdog ticks and hand-over polls;
// input, window commands and presented frames end the wait at once.
constexpr uint32_t kLongestEventWaitMs = 10;
// Lets the logger's reader thread write the last records before the sinks go.
constexpr uint32_t kLastRecordsPauseMs = 200;
constexpr int kWindowFailedExitCode = -1;

std::string UserDataFile(const char* name)
{
    std::string folder;
    if (!kr_os::user_data_folder(folder))
        return std::string();
    return folder + "/" + name;
}

void StartLogging()
{
    korvane_log_add_console_sink(KR_LOG_DEBUG);
    const std::string log_file = UserDataFile("desktop.log");
    if (!log_file.empty())
        korvane_log_add_file_sink(KR_LOG_DEBUG, log_file.c_str());
}

void StopLogging()
{
    korvane_log_remove_file_sink();
    korvane_log_remove_console_sink();
}

void LoadSettings()
{
    const std::string path = UserDataFile("settings.ini");
    if (!path.empty())
        environment_system::instance()->load_environment(path);
}

void SaveSettings()
{
    const std::string path = UserDataFile("settings.ini");
    if (!path.empty())
        environment_system::instance()->save_environment(path);
}

std::string ProgramFolder()
{
    std::string program;
    if (!kr_os::program_path(program)) {
        KR_LOG(KR_LOG_WARNING, "Failed to GetModuleFileName. Error: %d", errno);
        return std::string();
    }
    return kr_os::folder_of(program);
}

std::unique_ptr<CrashReporter> StartCrashReporting(const CrashReporter::Settings& settings, const char* session_id)
{
    auto reporter = std::make_unique<CrashReporter>();
    std::string data_folder;
    kr_os::user_data_folder(data_folder);
    reporter->start(ProgramFolder() + "/" + kCrashHandlerProgram, data_folder, session_id, settings);
    return reporter;
}

// "<program> "<argument>" ..." with every credential masked.
std::string CommandText(int argc, const char* const argv[], const char* quote, const char* separator)
{
    std::string text = argc > 0 ? argv[0] : "";
    const std::vector<std::string> masked = MaskCredentials(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    for (const std::string& argument : masked)
        text += std::string(separator) + quote + argument + quote;
    return text;
}

// The process-wide pieces that every end of kr_main gives back, in the order it gives them back.
struct StartedProcess {
    bool first_instance = false;
    std::unique_ptr<kr_os::instance_lock> lock;
    std::unique_ptr<CrashReporter> crash_reporter;

    // save_settings: the settings were loaded, so they are saved and released.
    int end(int exit_code, bool save_settings)
    {
        if (save_settings) {
            SaveSettings();
            environment_system::destroy_instance();
        }
        if (first_instance) {
            // On every end, the configurator's at start-up too: the log's reader thread writes
            // the last records before the sinks go, or the logger stops with them unwritten.
            sleep_milliseconds(kLastRecordsPauseMs);
            StopLogging();
        }
        ThreadMonitorService::destroy_instance();
        crash_reporter.reset();
        lock.reset();
        return exit_code;
    }
};

// The player thread and the container: the container posts into the thread's pool and the
// thread calls the container, so both exist before the thread starts, and the thread is stopped
// before either goes.
struct PlayerParts {
    PlayerParts(const kr_args& args, DesktopPlayerWindow& window, PlayerPlatform& platform, ShellActions& actions)
        : thread(args, container, platform, actions), container(window, thread.pool())
    {
    }
    PlayerThread thread;
    PlayerContainer container;
};

// Until the quit command; a later start's hand-over brings the window back meanwhile.
void RunMessageLoop(DesktopPlayerWindow& window, kr_os::handover_listener* handover)
{
    const std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread("Desktop player");
    while (window.processMessages(kLongestEventWaitMs)) {
        if (handover && handover->poll_request())
            window.bringBackForHandOver();
        monitor->tick();
    }
}

void PlayInWindow(const kr_args& args, PlayerPlatform& platform, ShellActions& actions, DesktopPlayerWindow& window,
                  kr_os::handover_listener* handover)
{
    auto parts = std::make_unique<PlayerParts>(args, window, platform, actions);
    window.attach(&parts->container);
    // The thread sends the clipboard as it starts.
    parts->container.refreshClipboard();
    kr_window::keep_display_awake(true);
    parts->thread.start();
    parts->container.start(args.multi_instance != 0, window.hasFocus());
    KR_LOG(KR_LOG_INFO, "Create window");

    RunMessageLoop(window, handover);

    parts->thread.stop();
    kr_window::keep_display_awake(false);
    window.attach(nullptr);
    parts.reset();
    KR_LOG(KR_LOG_INFO, "Destroy window");
}

// The play run: windows, the player thread and the message loop until the quit command.
int PlayRun(const kr_args& args, PlayerPlatform& platform, ShellActions& actions, kr_os::handover_listener* handover)
{
    if (!kr_window::initialize()) {
        KR_LOG(KR_LOG_ERROR, "Cannot create player window! %s", kr_window::last_error().c_str());
        return kWindowFailedExitCode;
    }
    int exit_code = 0;
    {
        DesktopPlayerWindow window(args.language, args.multi_instance != 0, args.run_demo != 0);
        if (window.created()) {
            PlayInWindow(args, platform, actions, window, handover);
        } else {
            kr_window::message_box(kr_window::BoxIcon::error, GetMessageText(MT_PROGRAM_CAPTION),
                                   GetMessageText(MT_WINDOW_FAILED), nullptr);
            KR_LOG(KR_LOG_ERROR, "Cannot create player window!");
            exit_code = kWindowFailedExitCode;
        }
    }
    kr_window::shutdown();
    return exit_code;
}

}  // namespace

int kr_main(int argc, const char* const argv[], const ShellServices& services)
{
    const std::string instance_name = services.instance_name.empty() ? kInstanceName : services.instance_name;
    StartedProcess process;
    process.lock = std::make_unique<kr_os::instance_lock>(instance_name);
    process.first_instance = process.lock->held();
    if (process.first_instance)
        StartLogging();

    // 8 KB of launch URL and more: kept off the stack.
    auto args = std::make_unique<kr_args>();
    std::memset(args.get(), 0, sizeof(kr_args));
    safe_strncpy(args->software_id, kSoftwareId, sizeof(args->software_id));
    std::memcpy(args->interface_version, kInterfaceVersion, sizeof(args->interface_version));
    args->build_number = kBuildNumber;
    const int parse_result = kr_args_parse(stdout, argc, argv, args.get());

    // Before the crash reporter: "settings.ini" may name its upload token and collector.
    LoadSettings();
    if (!kr_os::debugger_attached()) {
        const CrashReporter::Settings crash_settings{
            environment_system::get_string(KR_ENV_SECURITY_CRASH_UPLOAD_TOKEN),
            environment_system::get_string(KR_ENV_SERVICE_CRASH_COLLECTOR_HOST)};
        process.crash_reporter = services.start_crash_reporting
                                     ? services.start_crash_reporting(crash_settings, args->session_id)
                                     : StartCrashReporting(crash_settings, args->session_id);
        if (process.crash_reporter)
            KR_LOG(KR_LOG_INFO, "Crashpad status: %s", process.crash_reporter->status().c_str());
    }

    args->host_audio_callback = kr_context_play_audio;
    ThreadMonitorService::instance()->start();
    KR_LOG(KR_LOG_INFO, "Korvane started %s %s", kSoftwareId, kr_version::kClientVersionText);
    KR_LOG(KR_LOG_INFO, "Command: %s", CommandText(argc, argv, "\"", " ").c_str());

    std::unique_ptr<ShellActions> desktop_actions;
    if (!services.actions)
        desktop_actions = std::make_unique<DesktopShellActions>(ProgramFolder());
    ShellActions& actions = services.actions ? *services.actions : *desktop_actions;

    if (args->restart_flag == 0 && environment_system::get_int_mapped(KR_ENV_CONFIGURATOR_SHOW_ON_START, 0, 0) == 1 &&
        actions.startConfigurator(args->language, args->launch_url))
        return process.end(0, false);

    if (parse_result != 0)
        KR_LOG(KR_LOG_ERROR, "Failed to parse command line: %s ", CommandText(argc, argv, "", " ").c_str());
    kr_args_show(args.get());

    if (!process.first_instance) {
        if (args->multi_instance) {
            KR_LOG(KR_LOG_INFO, "Another Korvane process already running, multi client mode enabled.");
        } else {
            // Decided before the parse result: a second start with a bad command line only
            // brings the running client to the front.
            KR_LOG(KR_LOG_INFO, "Another Korvane process already running, closing.");
            if (!kr_os::request_handover(instance_name))
                KR_LOG(KR_LOG_WARNING, "SetForegroundWindow failed!");
            return process.end(0, true);
        }
    }

    if (parse_result != 0) {
        actions.openUrl(environment_system::get_string(KR_ENV_SERVICE_SITE_URL));
        return process.end(1, true);
    }

    // Only the instance that holds the lock listens for later starts.
    std::unique_ptr<kr_os::handover_listener> handover;
    if (process.first_instance)
        handover = std::make_unique<kr_os::handover_listener>(instance_name);

    // The core reads the pairs through kr_args until the player thread has ended.
    desktop::SystemInfoList system_info(services.gather_system_info ? services.gather_system_info()
                                                                    : desktop::gather_desktop_info());
    system_info.store_in(*args);
    system_info.log();

    ContextPlayerPlatform context_platform;
    PlayerPlatform& platform = services.platform ? *services.platform : context_platform;
    const int exit_code = PlayRun(*args, platform, actions, handover.get());
    handover.reset();
    return process.end(exit_code, true);
}
