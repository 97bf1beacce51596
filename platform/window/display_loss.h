#pragma once
// The display a window lives on can go away under the program: the X server ends (a logout, a
// dropped forwarded display), the user kills the client's connection (xkill), or another client
// destroys the window. Xlib's own handlers answer each of these with exit() from whichever thread
// met the loss, in the middle of whatever the other threads do. Once a window is watched, the
// loss is only noted here; the program's loop asks for it and ends in order, as for a closed
// window. Protocol errors (a request about a window that is gone) are logged and ignored.
//
// Other connections the process opens (SDL's message boxes open their own) keep Xlib's exit.
//
// Threads: watch_display on the UI thread, display_lost on any thread. The handlers, and report,
// run on the thread that made the failing X call: the UI thread.

#include <functional>
#include <string>

#include "window/window.h"

namespace kr_window {

// Installs the handlers for the window's display; nothing when SDL does not run on X11. report
// is given a line for the log for every ignored protocol error and for the loss.
void watch_display(const Window& window, std::function<void(const std::string& line)> report);

bool display_lost();
// The watched display's connection descriptor, to wait on; -1 when none is watched or it is lost.
// UI thread.
int display_connection();

}  // namespace kr_window
