#pragma once
// The thread on which the whole core runs: it owns the platform context and the step block,
// turns the UI thread's messages and the hot keys into host commands, calls the core's step,
// presents the frame and carries out the core's output commands. When a step ends the session,
// or the owner stops it, it tears the platform context down and asks the UI thread to quit.
//
// Threads: constructed, started and destroyed on the UI thread; execute runs on its own thread.
// The UI thread reaches it only by posting into pool().

#include <memory>
#include <string>

#include "common/common/thread.h"
#include "desktop/kr_args.h"
#include "kr_context.h"
#include "kr_player_step.h"
#include "player_platform.h"
#include "player_window_link.h"
#include "thread_messaging/thread_message.h"

class IThreadMonitor;

class PlayerThread final : public MessageThread {
public:
    // args must stay unchanged while the thread runs; the other three must outlive the thread.
    PlayerThread(const kr_args& args, PlayerWindowLink& windows, PlayerPlatform& platform, ShellActions& actions);
    // Stops the thread (after its current turn) and waits for it.
    ~PlayerThread();

    // One drain of the pool into host commands (exposed for tests; player thread).
    void processCommands(kr_context& context, kr_player_io& io);
    // Tests the hot keys in the snapshot of io (player thread).
    void processHotKeys(kr_context& context, kr_player_io& io);
    // Carries out the output commands the step left in io (player thread).
    void processOutputCommands(kr_context& context, kr_player_io& io);

private:
    void execute() override;
    void runStepLoop(kr_context& context, kr_player_io& io, IThreadMonitor& monitor);
    // Copies the device record into io and tells the core of every device that came or went.
    void watchInputDevices(kr_context& context, kr_player_io& io);
    void sendClipboard(kr_player_io& io);
    void releasePlayer(kr_context& context, kr_player_io& io);

    const kr_args& args_;
    PlayerWindowLink& windows_;
    PlayerPlatform& platform_;
    ShellActions& actions_;
};
