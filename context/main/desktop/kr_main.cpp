#include "kr_main.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "command_line_mask.h"
#include "common/common/crash_reporter.h"
#include "common/version.h"
#include "desktop/kr_args.h"
#include "desktop_player_window.h"
#include "environment_system/environment_system.h"
#include "kr_context.h"
#include "logger/logger.h"
#include "message_texts.h"
#include "os/handover.h"
#include "os/instance_lock.h"
#include "os/open_url.h"
#include "os/process.h"
#include "os/program_info.h"
#include "os/user_folders.h"
#include "player_container.h"
#include "player_platform.h"
#include "player_thread.h"
#include "shell_identity.h"
#include "thread_monitor/thread_monitor_service.h"
#include "window/window.h"

namespace {

constexpr uint32_t kLoopPauseMs = 10;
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

bool StartKorvaneConfigurator(const std::string& language, const std::string& launch_url)
{
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        KR_LOG(KR_LOG_WARNING, "Failed to start Korvane configurator (GetKorvaneDir)");
        return false;
    }
    std::vector<std::string> arguments{language};
    if (!launch_url.empty())
        arguments.push_back(launch_url);
    if (kr_os::start_detached(folder + "/" + kConfiguratorProgram, arguments) <= 0) {
        KR_LOG(KR_LOG_WARNING, "Failed to start Korvane configurator (CreateProcess). Error: %d", errno);
        return false;
    }
    KR_LOG(KR_LOG_INFO, "Start Korvane configurator");
    return true;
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

    // save_settings: the settings were loaded, so they are saved and released, and the log's
    // reader thread gets a moment to write the last records.
    int end(int exit_code, bool save_settings)
    {
        if (save_settings) {
            SaveSettings();
            environment_system::destroy_instance();
            sleep_milliseconds(kLastRecordsPauseMs);
        }
        if (first_instance)
            StopLogging();
        ThreadMonitorService::destroy_instance();
        crash_reporter.reset();
        lock.reset();
        return exit_code;
    }
};

// Forwards the core's requests to the services; the update hand-over belongs to the updater.
class DesktopShellActions final : public ShellActions {
public:
    explicit DesktopShellActions(const ShellServices& services) : services_(services) {}

    void openUrl(const std::string& url) override
    {
        if (!services_.open_url(url))
            KR_LOG(KR_LOG_WARNING, "Refused or failed to open an address of %zu bytes", url.size());
    }
    bool startConfigurator(const std::string& language, const std::string& launch_url) override
    {
        return services_.start_configurator(language, launch_url);
    }
    void update(const std::string&, const std::string&, const std::string&) override
    {
        KR_LOG(KR_LOG_INFO, "Updating Korvane application from version [%s][%s]", kSoftwareId,
               kr_version::kClientVersionText);
        KR_LOG(KR_LOG_ERROR, "The updater hand-over is not available in this build");
    }

private:
    const ShellServices& services_;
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
    while (window.processMessages()) {
        if (handover && handover->poll_request())
            window.bringBackForHandOver();
        monitor->tick();
        sleep_milliseconds(kLoopPauseMs);
    }
}

void PlayInWindow(const kr_args& args, const ShellServices& services, DesktopPlayerWindow& window,
                  kr_os::handover_listener* handover)
{
    ContextPlayerPlatform context_platform;
    PlayerPlatform& platform = services.platform ? *services.platform : context_platform;
    DesktopShellActions actions(services);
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
int PlayRun(const kr_args& args, const ShellServices& services, kr_os::handover_listener* handover)
{
    if (!kr_window::initialize()) {
        KR_LOG(KR_LOG_ERROR, "Cannot create player window! %s", kr_window::last_error().c_str());
        return kWindowFailedExitCode;
    }
    int exit_code = 0;
    {
        DesktopPlayerWindow window(args.language, args.multi_instance != 0, args.run_demo != 0);
        if (window.created()) {
            PlayInWindow(args, services, window, handover);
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

ShellServices DesktopShellServices()
{
    ShellServices services;
    services.open_url = [](const std::string& url) { return kr_os::open_url(url); };
    services.start_configurator = StartKorvaneConfigurator;
    services.instance_name = kInstanceName;
    return services;
}

int kr_main(int argc, const char* const argv[], const ShellServices& services)
{
    StartedProcess process;
    process.lock = std::make_unique<kr_os::instance_lock>(services.instance_name);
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

    process.crash_reporter = std::make_unique<CrashReporter>();
    std::string data_folder;
    kr_os::user_data_folder(data_folder);
    if (!kr_os::debugger_attached()) {
        const CrashReporter::Settings crash_settings{
            environment_system::get_string(KR_ENV_SECURITY_CRASH_UPLOAD_TOKEN),
            environment_system::get_string(KR_ENV_SERVICE_CRASH_COLLECTOR_HOST)};
        process.crash_reporter->start(ProgramFolder() + "/" + kCrashHandlerProgram, data_folder, args->session_id,
                                      crash_settings);
        KR_LOG(KR_LOG_INFO, "Crashpad status: %s", process.crash_reporter->status().c_str());
    }

    args->host_audio_callback = kr_context_play_audio;
    ThreadMonitorService::instance()->start();
    KR_LOG(KR_LOG_INFO, "Korvane started %s %s", kSoftwareId, kr_version::kClientVersionText);
    KR_LOG(KR_LOG_INFO, "Command: %s", CommandText(argc, argv, "\"", " ").c_str());

    LoadSettings();

    if (args->restart_flag == 0 && environment_system::get_int_mapped(KR_ENV_CONFIGURATOR_SHOW_ON_START, 0, 0) == 1 &&
        services.start_configurator(args->language, args->launch_url))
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
            if (!kr_os::request_handover(services.instance_name))
                KR_LOG(KR_LOG_WARNING, "SetForegroundWindow failed!");
            return process.end(0, true);
        }
    }

    if (parse_result != 0) {
        services.open_url(environment_system::get_string(KR_ENV_SERVICE_SITE_URL));
        return process.end(1, true);
    }

    // Only the instance that holds the lock listens for later starts.
    std::unique_ptr<kr_os::handover_listener> handover;
    if (process.first_instance)
        handover = std::make_unique<kr_os::handover_listener>(services.instance_name);

    const int exit_code = PlayRun(*args, services, handover.get());
    handover.reset();
    return process.end(exit_code, true);
}
