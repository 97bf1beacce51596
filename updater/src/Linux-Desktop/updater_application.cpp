/*
 * Runs one update from the command line to the exit code. run_updater checks the options, takes
 * the folder's lock, opens the window and waits for the client to close; then it repeats
 * run_attempt until an attempt succeeds or the user gives up, and hands over to restart_client.
 * The window outlives the updater, whose events it shows, and owns the questions.
 * wait_for_client_exit guards three moments: before the first attempt, inside an attempt and
 * before the restart.
 */
#include "updater_application.h"

#include <optional>
#include <thread>

#include "Updater/update_exception.h"
#include "Updater/updater.h"
#include "common/version.h"
#include "desktop/launch_url.h"
#include "desktop/program_arguments.h"
#include "logger/logger.h"
#include "os/instance_lock.h"
#include "updater_options.h"
#include "updater_texts.h"

namespace {

constexpr int kPollsBeforeQuestion = 5;
constexpr std::chrono::seconds kClientPollInterval(1);

// One attempt on a thread of its own; the failure text, or nothing after success. The failure
// is caught and turned into text on the attempt's thread; joining hands it over.
std::optional<std::string> run_attempt(Updater& updater)
{
    std::optional<std::string> failure;
    std::thread attempt([&updater, &failure] {
        // An exception leaving a thread's function ends the process through std::terminate, so the
        // last handler takes whatever is not an UpdateException.
        try {
            updater.update();
        } catch (const UpdateException& error) {
            failure = error.what();
        } catch (...) {
            failure = get_text(UPDATER_TEXT_UNKNOWN_ERROR);
        }
    });
    KR_LOG_AS(KR_LOG_DEBUG, kProgramLogName, "Waiting for updating thread finished.");
    attempt.join();
    return failure;
}

// The client the user started while the update ran must close before the files change under
// it, and no second one is started beside it.
constexpr const char* kClientStillRunning = "Korvane app is still running";

// Whichever way this returns, run_updater still reports success, since the files are already
// updated; the reason for not starting the client is only logged.
void restart_client(const updater_options_s& options, const UpdaterMachine& machine, NativeWindowHandle owner)
{
    if (options.url.empty()) {
        KR_LOG_AS(KR_LOG_WARNING, kProgramLogName, "No launch URL is provided, silently closing.");
        return;
    }
    const std::string program = options.path + "/" + kClientProgram;
    // Log lines get this masked form; the full URL goes only to the started program.
    const std::string masked_url = mask_launch_url(options.url);
    // The client would take a leading "-" for one of its options.
    if (options.url.front() == '-') {
        KR_LOG_AS(KR_LOG_WARNING, kProgramLogName, "The launch URL %s looks like an option, the client is not started",
                  masked_url.c_str());
        return;
    }
    if (!wait_for_client_exit(machine, owner)) {
        KR_LOG_AS(KR_LOG_WARNING, kProgramLogName, "%s, it is not started again", kClientStillRunning);
        return;
    }
    KR_LOG_AS(KR_LOG_INFO, kProgramLogName, "Starting %s %s", program.c_str(), masked_url.c_str());
    // In the environment: other users can read the client's arguments.
    machine.start_program(program, {}, options.path, {{kLaunchUrlVariable, options.url}});
}

}  // namespace

bool wait_for_client_exit(const UpdaterMachine& machine, NativeWindowHandle owner)
{
    int polls = 0;
    // Asked before any sleep, so without a running client this returns at once.
    while (machine.is_client_running()) {
        // Polls fall at 0, 1, 2, 3 and 4 seconds, so the first question comes about four seconds
        // after the client was first seen. After Retry the sleep below comes first, which makes it
        // five.
        if (++polls == kPollsBeforeQuestion) {
            if (!machine.questions->ask_close_client(owner))
                return false;
            polls = 0;
        }
        machine.sleep(kClientPollInterval);
    }
    return true;
}

int run_updater(int argc, const char* const* argv, const UpdaterMachine& machine)
{
    // Logged ahead of the null check, so a null argv has to be replaced by empty text here.
    KR_LOG_AS(KR_LOG_INFO, kProgramLogName, "Updater started, version %s, command: %s", kr_version::kClientVersionText,
           argv ? command_line_for_log(argv, argc).c_str() : "");
    if (!argv) {
        KR_LOG_AS(KR_LOG_ERROR, kProgramLogName, "Arguments are null, closing with error UODATER_ARGS_IS_NULL.");
        return UODATER_ARGS_IS_NULL;
    }
    const updater_options_s options = parse_command_line(argv, argc);
    // From here to the lock, a refusal returns before the window is opened and shows only in the
    // log and the exit code.
    if (options.software.empty()) {
        KR_LOG_AS(KR_LOG_ERROR, kProgramLogName,
                  "Software argument not found, closing with error UPDATER_SOFTWARE_UNDEFINED.");
        return UPDATER_SOFTWARE_UNDEFINED;
    }
    if (options.version.empty()) {
        KR_LOG_AS(KR_LOG_ERROR, kProgramLogName,
                  "Version argument not found, closing with error UPDATER_VERSION_UNDEFINED.");
        return UPDATER_VERSION_UNDEFINED;
    }
    // Loaded before anything can call get_text, as run_attempt does for an unknown error.
    load_texts(options.language);
    // Two runs on one installation would undo each other's files.
    const kr_os::instance_lock installation_lock = kr_os::instance_lock::of_folder(options.path);
    if (installation_lock.held_by_another()) {
        KR_LOG_AS(KR_LOG_ERROR, kProgramLogName,
                  "Another updater is running on %s, closing with error UPDATER_ALREADY_RUNNING.",
                  options.path.c_str());
        return UPDATER_ALREADY_RUNNING;
    }
    // A folder that cannot be locked is no reason to stop; only a lock held by another updater is.
    if (!installation_lock.held())
        KR_LOG_AS(KR_LOG_WARNING, kProgramLogName, "The installation folder %s cannot be locked", options.path.c_str());

    KR_LOG_AS(KR_LOG_DEBUG, kProgramLogName, "Creating main window.");
    std::unique_ptr<AbstractUpdaterWindow> window = machine.open_window("Korvane updater");
    window->on_update(event_update{UPDATER_EVENT_PREPARING, 0, std::string()});
    const Updater::server_info_s server{options.host, options.software, options.version};
    // A plain pointer for the updater's callback; window stays the owner. The updater is declared
    // after the window, so an early return destroys it first.
    AbstractUpdaterWindow* shown = window.get();
    auto updater = std::make_unique<Updater>(
        server, options.path, [shown](const event_update& event) { shown->on_update(event); }, machine.transfer);

    KR_LOG_AS(KR_LOG_DEBUG, kProgramLogName, "Check korvane app is running.");
    if (!wait_for_client_exit(machine, window->native_handle())) {
        KR_LOG_AS(KR_LOG_ERROR, kProgramLogName, "%s", kClientStillRunning);
        return UPDATER_CLIENT_STILL_RUNNING;
    }
    // Looked at again on the update thread, while this thread waits for it.
    bool client_kept_running = false;
    // The captured references stay valid because run_attempt joins the thread before it returns.
    // That join also lets the loop below read client_kept_running without a lock.
    updater->set_commit_check([&machine, &window, &client_kept_running] {
        client_kept_running = !wait_for_client_exit(machine, window->native_handle());
        // The exception ends the attempt; the flag records that the user has already declined to
        // close the client.
        if (client_kept_running)
            throw UpdateException(kClientStillRunning);
    });

    KR_LOG_AS(KR_LOG_DEBUG, kProgramLogName, "Starting updater thread.");
    for (;;) {
        // Each round runs the same Updater again, with the same event callback and commit check.
        const std::optional<std::string> failure = run_attempt(*updater);
        if (!failure)
            break;
        KR_LOG_AS(KR_LOG_ERROR, kProgramLogName, "%s", failure->c_str());
        // The user has just given up in one dialog, so the retry question is left out.
        if (client_kept_running)
            return UPDATER_CLIENT_STILL_RUNNING;
        if (!machine.questions->ask_retry(window->native_handle(), *failure))
            return UPDATER_UPDATE_FAILED;
    }
    KR_LOG_AS(KR_LOG_DEBUG, kProgramLogName, "End updater thread.");
    // Must go before the window, which its event callback still points to.
    updater.reset();
    // The window is still open here because it owns the question that may come up while waiting
    // for the client.
    restart_client(options, machine, window->native_handle());
    window.reset();
    KR_LOG_AS(KR_LOG_INFO, kProgramLogName, "Completed successfully.");
    return UPDATER_SUCCEEDED;
}
