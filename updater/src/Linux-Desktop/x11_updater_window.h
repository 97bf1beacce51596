#pragma once
// The updater window on an X display. The window belongs to a thread of its own with its own
// display connection, which runs the event loop and paints; other threads only hand events in
// through on_update and wake that thread. The window cannot be closed by the user (its close
// button does nothing) nor resized; it closes itself on the success event. When the display's
// connection breaks the window is gone, and the events it is handed are only counted; a display
// that stops answering is given up when the window is closed, so that closing is bounded.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "updater_progress.h"
#include "updater_window.h"

class X11UpdaterWindow final : public AbstractUpdaterWindow {
public:
    // How long closing waits for the display before it ends the connection.
    static constexpr std::chrono::seconds kDisplayAnswerTimeout{2};

    // Main thread: opens the window on the display (the DISPLAY variable's when empty) and
    // returns once it is shown; nothing when the display or the window cannot be made.
    static std::unique_ptr<X11UpdaterWindow> open(const std::string& title, const std::string& display_name = "");
    // Main thread: closes the window when it is still open and waits for its thread; when the
    // display does not answer within kDisplayAnswerTimeout, ends the connection first.
    ~X11UpdaterWindow() override;

    // Any thread.
    void on_update(const event_update& event) override;
    // Any thread: false once the window has closed.
    bool is_open() const { return open_.load(); }
    // Any thread.
    NativeWindowHandle native_handle() const override { return handle_.load(); }

private:
    X11UpdaterWindow();
    void wake();
    void run(std::string title, std::string display_name, std::promise<bool> created);

    UpdaterProgress progress_;
    int wake_fd_ = -1;  // eventfd: other threads' knock on the window thread's loop
    // A copy of the display connection's descriptor, made by the window thread and closed by
    // the destructor: ending the connection through it never hits a reused descriptor number.
    std::atomic<int> connection_{-1};
    std::promise<void> loop_ended_;
    std::future<void> loop_ended_future_;
    std::atomic<bool> close_requested_{false};
    std::atomic<bool> open_{false};
    std::atomic<NativeWindowHandle> handle_{0};
    std::thread thread_;
};
