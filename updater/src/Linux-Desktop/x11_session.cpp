#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <vector>

#include "logger/logger.h"
#include "updater_artwork.h"

namespace {

// Process-wide, installed once: Xlib keeps one handler of each kind for all connections.
int log_request_error(Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    KR_LOG(KR_LOG_WARNING, "X request %d failed: %s", int(error->request_code), text);
    return 0;
}

int log_connection_lost(Display*)
{
    KR_LOG(KR_LOG_WARNING, "The connection to the display is lost, the updater goes on without it");
    return 0;
}

void install_error_handlers()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        XSetErrorHandler(log_request_error);
        XSetIOErrorHandler(log_connection_lost);
        // Xlib writes to the display's socket with plain writes: a connection that breaks while
        // a request is sent must come back as an error, which the handlers above report, not as
        // a SIGPIPE that ends the process.
        std::signal(SIGPIPE, SIG_IGN);
    });
}

// After a lost connection Xlib no longer empties its output buffer, and a request that does not
// fit into what is left of it never returns: the icons go out in pieces well below the buffer's
// size, each only while the connection holds.
constexpr size_t kIconPieceValues = 1024;

}  // namespace

X11Session::X11Session(const std::string& display_name)
    : display_((install_error_handlers(), XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str())))
{
    // Instead of Xlib's exit: the connection is marked broken and the calls return.
    if (display_)
        XSetIOErrorExitHandler(display_, &X11Session::on_connection_lost, this);
}

void X11Session::on_connection_lost(Display*, void* session)
{
    static_cast<X11Session*>(session)->lost_ = true;
}

X11Session::~X11Session()
{
    if (!display_)
        return;
    // On a lost connection these only free memory.
    if (gc_)
        XFreeGC(display_, gc_);
    if (window_)
        XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool X11Session::create(const std::string& title, int width, int height, long event_mask, Window owner)
{
    const int screen = DefaultScreen(display_);
    const int x = DisplayWidth(display_, screen) / 2 - width / 2;
    const int y = DisplayHeight(display_, screen) / 2 - height / 2;
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, unsigned(width), unsigned(height), 0,
                                  BlackPixel(display_, screen), BlackPixel(display_, screen));
    if (!window_)
        return false;
    // Before the title: whoever finds the window by its title may already send it events.
    XSelectInput(display_, window_, event_mask);
    XStoreName(display_, window_, title.c_str());
    XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XClassHint class_hint{const_cast<char*>("KorvaneUpdater"), const_cast<char*>("KorvaneWindowClass")};
    XSetClassHint(display_, window_, &class_hint);
    // Minimum and maximum both the picture's size: it can be neither resized nor maximised.
    XSizeHints* size = XAllocSizeHints();
    size->flags = PPosition | PMinSize | PMaxSize;
    size->x = x, size->y = y;
    size->min_width = size->max_width = width;
    size->min_height = size->max_height = height;
    XSetWMNormalHints(display_, window_, size);
    XFree(size);
    delete_window_ = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(display_, window_, &delete_window_, 1);
    if (lost_)
        return false;
    set_icons();
    if (owner)
        XSetTransientForHint(display_, window_, owner);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XMapWindow(display_, window_);
    XMoveWindow(display_, window_, x, y);
    XFlush(display_);
    return !lost_;
}

void X11Session::set_icons()
{
    // _NET_WM_ICON: width, height and ARGB pixels per image, each in a C long.
    std::vector<unsigned long> data;
    for (const RgbaImage& icon : updater_icons()) {
        data.push_back(unsigned(icon.width));
        data.push_back(unsigned(icon.height));
        data.insert(data.end(), icon.pixels.begin(), icon.pixels.end());
    }
    const Atom icon = atom("_NET_WM_ICON");
    for (size_t sent = 0; sent < data.size() && !lost_; sent += kIconPieceValues) {
        const size_t values = std::min(kIconPieceValues, data.size() - sent);
        XChangeProperty(display_, window_, icon, XA_CARDINAL, 32, sent == 0 ? PropModeReplace : PropModeAppend,
                        reinterpret_cast<const unsigned char*>(data.data() + sent), int(values));
    }
}

void X11Session::show(const RgbaImage& picture)
{
    if (lost_)
        return;
    Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
    if (DefaultDepth(display_, DefaultScreen(display_)) != 24 || visual->red_mask != 0xFF0000) {
        KR_LOG(KR_LOG_WARNING, "The display is no 24-bit true-colour screen, the window stays empty");
        return;
    }
    // The image borrows the picture's pixels, which are already in the server's 0x00RRGGBB order.
    XImage* image = XCreateImage(display_, visual, 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(picture.pixels.data())),
                                 unsigned(picture.width), unsigned(picture.height), 32, 0);
    if (!image)
        return;
    XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, unsigned(picture.width), unsigned(picture.height));
    image->data = nullptr;  // not ours to free
    XDestroyImage(image);
    XFlush(display_);
}

void X11Session::for_each_event(const std::function<void(const XEvent&)>& handler)
{
    while (!lost_ && XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        handler(event);
    }
}

bool X11Session::is_close_request(const XEvent& event) const
{
    return event.type == ClientMessage && Atom(event.xclient.data.l[0]) == delete_window_;
}

void X11Session::wait(int extra_fd, int timeout_milliseconds) const
{
    pollfd waits[2] = {{ConnectionNumber(display_), POLLIN, 0}, {extra_fd, POLLIN, 0}};
    ::poll(waits, extra_fd >= 0 ? 2 : 1, timeout_milliseconds);
}
