#pragma once
// The updater window on an X display. The window belongs to a thread of its own with its own
// display connection, which runs the event loop and paints; other threads only hand events in
// through on_update and wake that thread. The window cannot be closed by the user (its close
// button does nothing) nor resized; it closes itself on the success event. When the display's
// connection breaks the window is gone, and the events it is handed are only counted.

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "updater_progress.h"
#include "updater_window.h"

class X11UpdaterWindow final : public AbstractUpdaterWindow {
public:
    // Main thread: opens the window on the display (the DISPLAY variable's when empty) and
    // returns once it is shown; nothing when the display or the window cannot be made.
    static std::unique_ptr<X11UpdaterWindow> open(const std::string& title, const std::string& display_name = "");
    // Main thread: closes the window when it is still open and waits for its thread.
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
    std::atomic<bool> close_requested_{false};
    std::atomic<bool> open_{false};
    std::atomic<NativeWindowHandle> handle_{0};
    std::thread thread_;
};
