#include "window/display_loss.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace kr_window {

namespace {

using Report = std::function<void(const std::string& line)>;

// The watched display and window; written by watch_display, read by the handlers, all on the
// UI thread.
struct WatchedDisplay {
    Display* display = nullptr;
    ::Window window = 0;
    Report report;
};
WatchedDisplay watched;
std::atomic<bool> lost{false};

void Tell(const std::string& line)
{
    if (watched.report)
        watched.report(line);
}

void NoteLoss(const std::string& what)
{
    if (!lost.exchange(true))
        Tell("The display went away: " + what);
}

int OnProtocolError(Display* display, XErrorEvent* error)
{
    char name[160] = {0};
    XGetErrorText(display, error->error_code, name, sizeof(name));
    char line[320];
    std::snprintf(line, sizeof(line), "X protocol error ignored: %s (request %u.%u, resource 0x%lx)", name,
                  unsigned{error->request_code}, unsigned{error->minor_code}, error->resourceid);
    Tell(line);
    if (display == watched.display && error->resourceid == watched.window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        NoteLoss("the window was destroyed");
    return 0;
}

// For every connection of the process; Xlib's exit follows for those not watched.
int OnConnectionLost(Display* display)
{
    if (display == watched.display)
        NoteLoss(std::string("the connection to the X server \"") + DisplayString(display) + "\" broke");
    else
        Tell(std::string("A second connection to the X server \"") + DisplayString(display) +
             "\" broke; the program ends");
    return 0;
}

// Returning tells Xlib not to exit: the display then refuses every further call.
void KeepRunning(Display*, void*) {}

// The window can be destroyed by another client while the connection stays up.
int WatchDestroyNotice(void*, SDL_Event* event)
{
    if (event->type != SDL_SYSWMEVENT || !event->syswm.msg || event->syswm.msg->subsystem != SDL_SYSWM_X11)
        return 1;
    const XEvent& x_event = event->syswm.msg->msg.x11.event;
    if (x_event.type == DestroyNotify && x_event.xdestroywindow.window == watched.window)
        NoteLoss("the window was destroyed");
    return 1;
}

}  // namespace

void watch_display(const Window& window, Report report)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window.created() || !SDL_GetWindowWMInfo(window.handle(), &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    watched = WatchedDisplay{info.info.x11.display, info.info.x11.window, std::move(report)};
    lost = false;
    // After SDL's video start, which put in a handler of its own that ends in Xlib's exit.
    XSetErrorHandler(OnProtocolError);
    XSetIOErrorHandler(OnConnectionLost);
    XSetIOErrorExitHandler(watched.display, KeepRunning, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_DelEventWatch(WatchDestroyNotice, nullptr);
    SDL_AddEventWatch(WatchDestroyNotice, nullptr);
}

bool display_lost()
{
    return lost.load();
}

int display_connection()
{
    return watched.display && !display_lost() ? ConnectionNumber(watched.display) : -1;
}

}  // namespace kr_window
