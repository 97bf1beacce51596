/*
 * Runs the core on its own thread: it creates the platform context, repeats turns until a step
 * ends the session or a stop is requested, then destroys the context. One kr_player_io block links
 * the stages of a turn: device changes, the input snapshot and host commands go in, the step runs,
 * and output commands are read back. The snapshot is taken before messages and hot keys are
 * handled, because both work on it. Window requests leave through PlayerWindowLink, and device
 * work goes through PlayerPlatform.
 */
#include "player_thread.h"

#include <unistd.h>

#include <cstring>

#include "clipboard_text.h"
#include "hot_keys.h"
#include "input_device_watch.h"
#include "logger/logger.h"
#include "os/program_info.h"
#include "shell_messages.h"
#include "thread_monitor/thread_monitor_service.h"

namespace {

// Queues a host command; a full queue loses it with a log line naming it.
void Push(kr_player_io& io, uint32_t type, const char* name, int32_t x = 0, int32_t y = 0, const char* text = nullptr)
{
    const int result = kr_player_push_input_command(&io, type, x, y, text);
    if (result != KR_PLAYER_PUSH_OK)
        KR_LOG_AS(KR_LOG_ERROR, "PlayerThread::processCommands",
                  "Sended command to player %s were incorrect with result = %d.", name, result);
}

}  // namespace

PlayerThread::PlayerThread(const kr_args& args, PlayerWindowLink& windows, PlayerPlatform& platform,
                           ShellActions& actions)
    : args_(args), windows_(windows), platform_(platform), actions_(actions)
{
}

PlayerThread::~PlayerThread()
{
    // The stop belongs here and not in the base destructor: execute is this class's override and
    // uses its members, so the thread must have finished before this part of the object goes away.
    stop();
}

void PlayerThread::execute()
{
    const std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread("Player");
    auto io = std::make_unique<kr_player_io>();
    std::memset(io.get(), 0, sizeof(kr_player_io));
    // The block gets its own copy of the arguments, and later code reads them from io.args:
    // context creation, the configurator start and the update command.
    std::memcpy(&io->args, &args_, sizeof(kr_args));

    actions_.checkMachine(windows_);
    kr_context context;
    // Zeroing matters because the context is destroyed even when its creation fails, and
    // ContextPlayerPlatform tells an absent device by its null pointer.
    std::memset(&context, 0, sizeof(context));
    if (!platform_.createContext(context, *io, windows_.playerWindow())) {
        KR_LOG(KR_LOG_ERROR, "Failed to create context");
        // The partly made context holds devices and threads; give them back before leaving.
        platform_.destroyContext(context);
        windows_.reportContextFailure();
        windows_.quit();
        return;
    }
    // Relative paths of the core (resources, the updater) are taken from the program's folder.
    std::string program;
    if (kr_os::program_path(program) && ::chdir(kr_os::folder_of(program).c_str()) != 0)
        KR_LOG(KR_LOG_WARNING, "Cannot change to the program folder");
    // Fills the record that watchInputDevices compares against. Without it the first turn would
    // compare the attached devices with a zeroed record.
    platform_.readInputDevices(context, io->input_devices);
    sendClipboard(*io);
    // The loop tests for a stop only at the end of a turn, so a stop that arrived during start-up
    // is caught here, before any step runs.
    if (!is_stop_requested())
        runStepLoop(context, *io, *monitor);
    platform_.destroyContext(context);
}

void PlayerThread::runStepLoop(kr_context& context, kr_player_io& io, IThreadMonitor& monitor)
{
    Stopwatch stopwatch;
    // Carries the core's decision from one turn to the next. It starts true, so the first
    // beginFrame is told to render; if a step then sets it to false, that turn skips display and
    // the following beginFrame receives false.
    bool render = true;
    for (;;) {
        monitor.tick();
        watchInputDevices(context, io);
        // Must come before processCommands: a mouse activation clears the motion in this snapshot,
        // and a later read would bring the motion back.
        platform_.readInputState(context, io.input_state);
        processCommands(context, io);
        processHotKeys(context, io);
        platform_.beginFrame(context, render);
        // Restarted once a turn, right before the step, so the delta also covers the previous
        // turn's step, display and output handling.
        const double delta = stopwatch.restart();
        const int result = platform_.step(context, io, delta, &render);
        if (render)
            platform_.display(context);
        // Comes before the result is tested, so the output commands of the step that ends the
        // session are still carried out.
        processOutputCommands(context, io);
        if (result != KR_PLAYER_STEP_CONTINUE) {
            windows_.quit();
            return;
        }
        // A stop from the owner leaves without posting quit to the windows, unlike a session ended
        // by the step.
        if (is_stop_requested())
            return;
    }
}

void PlayerThread::watchInputDevices(kr_context& context, kr_player_io& io)
{
    kr_input_devices now;
    std::memset(&now, 0, sizeof(now));
    platform_.readInputDevices(context, now);
    const std::vector<InputDeviceChange> changes = InputDeviceChanges(io.input_devices, now);
    // Copied before the commands: the core reads the record when it handles them.
    io.input_devices = now;
    for (const InputDeviceChange& change : changes)
        Push(io, KR_PLAYER_CMD_INPUT_EVENT, "input event", change.kind, change.argument, change.name.c_str());
}

void PlayerThread::sendClipboard(kr_player_io& io)
{
    const std::string text = ClipboardTextForGame(windows_.clipboardText());
    // With no text to pass on, no command is queued; the core is not told that the clipboard is
    // empty.
    if (text.empty())
        return;
    Push(io, KR_PLAYER_CMD_SET_CLIPBOARD, "set clipboard",
         0, 0, text.c_str());
}

void PlayerThread::processCommands(kr_context& context, kr_player_io& io)
{
    for (ThreadMessageLockedIterator message(pool()); message.valid(); message.next()) {
        switch (message.current()->type()) {
        case DESKTOP_MSG_DEACTIVATE:
            platform_.setPlayerActive(context, false);
            Push(io, KR_PLAYER_CMD_DEACTIVATE, "deactivate");
            break;
        case DESKTOP_MSG_ACTIVATE:
            platform_.setPlayerActive(context, true);
            Push(io, KR_PLAYER_CMD_ACTIVATE, "activate");
            break;
        case DESKTOP_MSG_MOUSE_ACTIVATE: {
            // The message type is what makes this cast valid, so DESKTOP_MSG_MOUSE_ACTIVATE may be
            // posted only with a MouseActivateMessage. The same holds for the locale message
            // below.
            const auto* click = static_cast<const MouseActivateMessage*>(message.current());
            platform_.setPlayerActive(context, true);
            Push(io, KR_PLAYER_CMD_MOUSEACTIVATE,
                 "mouse activate", click->x, click->y);
            // The activating click's movement must never reach the game.
            io.input_state.mouse_dx = 0;
            io.input_state.mouse_dy = 0;
            io.input_state.mouse_accelerated_dx = 0;
            io.input_state.mouse_accelerated_dy = 0;
            break;
        }
        case DESKTOP_MSG_STOP:
            Push(io, KR_PLAYER_CMD_STOP, "stop");
            break;
        case DESKTOP_MSG_CLIPBOARD:
            sendClipboard(io);
            break;
        case DESKTOP_MSG_CHANGE_LOCALE:
            Push(io, KR_PLAYER_CMD_CHANGE_LOCALE,
                 "change locale", 0, 0,
                 static_cast<const ChangeLocaleMessage*>(message.current())->text);
            break;
        default:
            break;
        }
    }
}

void PlayerThread::releasePlayer(kr_context& context, kr_player_io& io)
{
    // Here the release starts on the player thread, so the windows must be told as well. The
    // DESKTOP_MSG_DEACTIVATE case in processCommands mutes and queues the same command but sends
    // nothing to the windows.
    platform_.setPlayerActive(context, false);
    windows_.deactivate();
    const int result = kr_player_push_input_command(&io, KR_PLAYER_CMD_DEACTIVATE, 0, 0, nullptr);
    if (result != KR_PLAYER_PUSH_OK)
        KR_LOG(KR_LOG_ERROR, "Sended command to player deactivate was incorrect with result = %d.", result);
}

void PlayerThread::processHotKeys(kr_context& context, kr_player_io& io)
{
    for (const HotKey hot_key : TakeHotKeys(io.input_state)) {
        switch (hot_key) {
        case HotKey::ctrl_alt:
            releasePlayer(context, io);
            break;
        case HotKey::alt_enter: {
            windows_.changeScreenMode();
            const int result = kr_player_push_input_command(&io, KR_PLAYER_CMD_SCREEN_MODE, 0, 0, nullptr);
            if (result != KR_PLAYER_PUSH_OK)
                KR_LOG(KR_LOG_ERROR, "Sended command to player screen mode was incorrect with result = %d.", result);
            break;
        }
        case HotKey::ctrl_f2:
            releasePlayer(context, io);
            // Without the launch URL: the configurator must not restart the running client.
            actions_.startConfigurator(io.args.language, std::string());
            break;
        }
    }
}

void PlayerThread::processOutputCommands(kr_context& context, kr_player_io& io)
{
    // The count is limited to the number of slots, so a larger value in the block cannot lead the
    // loop past the end of the array.
    const uint8_t count = io.output_count < KR_PLAYER_OUTPUT_SLOTS ? io.output_count : KR_PLAYER_OUTPUT_SLOTS;
    for (uint8_t slot = 0; slot < count; ++slot) {
        kr_player_command& command = io.output[slot];
        // The text is turned into a std::string below, which reads up to a zero byte; setting the
        // last byte keeps that read inside the buffer even when the text fills it.
        command.text[KR_PLAYER_COMMAND_TEXT_SIZE - 1] = '\0';
        switch (command.type) {
        case 0:
            break;
        case KR_PLAYER_OUT_OPEN_URL:
            actions_.openUrl(command.text);
            break;
        case KR_PLAYER_OUT_UPDATE:
            actions_.update(command.text, io.args.launch_url, io.args.language);
            break;
        case KR_PLAYER_OUT_RESET_GRAPHICS:
            platform_.resetGraphics(context);
            break;
        case KR_PLAYER_OUT_SET_CLIPBOARD:
            windows_.setClipboardText(command.text);
            break;
        case KR_PLAYER_OUT_SET_SESSION_ID:
            windows_.setSessionText(command.text);
            break;
        default:
            // The payment URL among them: the core always follows it with an open-URL command.
            KR_LOG(KR_LOG_WARNING, "Unknown output type: %d", static_cast<int>(command.type));
            break;
        }
    }
}
