#pragma once
// One window on an X display with its own connection, for the thread that made it: the
// updater window's thread or the main thread's question dialog. Not shared between threads.
//
// Losing the display never ends the process (Xlib's default would, from whichever thread
// notices): the session only reports it through connection_lost, so that an update going on
// meanwhile finishes or rolls back without its window. Errors of single requests (such as an
// owner window that has gone) are logged and ignored.

#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "rgba_image.h"

class X11Session {
public:
    // The DISPLAY variable's display when the name is empty.
    explicit X11Session(const std::string& display_name);
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool ok() const { return display_ != nullptr; }
    // The connection to the display has broken; every later call does nothing.
    bool connection_lost() const { return lost_; }
    Window window() const { return window_; }
    // The descriptor of the connection to the display (only while ok()).
    int connection_fd() const { return ConnectionNumber(display_); }

    // A window of fixed size centred on the screen, with the updater's icons; the close button
    // only sends a close request (is_close_request), which the caller may ignore. With an
    // owner (any connection's window, 0 for none) the window stays above it. False also when
    // the connection breaks meanwhile.
    bool create(const std::string& title, int width, int height, long event_mask, Window owner = 0);
    // Copies the picture (the window's size) into the window.
    void show(const RgbaImage& picture);
    // Hands every event that has arrived to the handler, without waiting.
    void for_each_event(const std::function<void(const XEvent&)>& handler);
    bool is_close_request(const XEvent& event) const;
    // Waits up to the time-out for the server or the extra descriptor (-1: none) to have input.
    void wait(int extra_fd, int timeout_milliseconds) const;

private:
    void set_icons();
    static void on_connection_lost(Display* display, void* session);
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    Display* display_;
    Window window_ = 0;
    GC gc_ = nullptr;
    Atom delete_window_ = 0;
    bool lost_ = false;  // written by Xlib's callback on this session's thread
};
