#include "x11_updater_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "logger/logger.h"
#include "updater_artwork.h"
#include "updater_picture.h"

namespace {

// How long the loop sleeps when nothing happens; only bounds the reaction to a lost wake-up.
constexpr int kLoopPollMilliseconds = 200;
constexpr std::chrono::seconds kCreationTimeout(10);

// The display objects of the window thread; released in reverse order of creation.
class X11Session {
public:
    explicit X11Session(const std::string& name) : display_(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {}
    ~X11Session()
    {
        if (!display_)
            return;
        if (gc_)
            XFreeGC(display_, gc_);
        if (window_)
            XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool create(const std::string& title, int width, int height);
    // Copies the picture into the window; only for the 24-bit true-colour screens X servers use.
    void show(const RgbaImage& picture);
    // Handles what the server sent; the window's close button is ignored on purpose.
    void handle_events(bool& exposed);
    int connection() const { return ConnectionNumber(display_); }
    bool ok() const { return display_ != nullptr; }

private:
    void set_icons(const std::vector<RgbaImage>& icons);
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    Display* display_;
    Window window_ = 0;
    GC gc_ = nullptr;
    Atom delete_window_ = 0;
};

bool X11Session::create(const std::string& title, int width, int height)
{
    const int screen = DefaultScreen(display_);
    const int x = DisplayWidth(display_, screen) / 2 - width / 2;
    const int y = DisplayHeight(display_, screen) / 2 - height / 2;
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, unsigned(width), unsigned(height), 0,
                                  BlackPixel(display_, screen), BlackPixel(display_, screen));
    if (!window_)
        return false;
    XStoreName(display_, window_, title.c_str());
    XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XClassHint class_hint{const_cast<char*>("KorvaneUpdater"), const_cast<char*>("KorvaneWindowClass")};
    XSetClassHint(display_, window_, &class_hint);
    // Fixed size: minimum and maximum both the picture's, so it can be neither resized nor maximised.
    XSizeHints* size = XAllocSizeHints();
    size->flags = PPosition | PMinSize | PMaxSize;
    size->x = x, size->y = y;
    size->min_width = size->max_width = width;
    size->min_height = size->max_height = height;
    XSetWMNormalHints(display_, window_, size);
    XFree(size);
    delete_window_ = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(display_, window_, &delete_window_, 1);
    set_icons(updater_icons());
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSelectInput(display_, window_, ExposureMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XMoveWindow(display_, window_, x, y);
    XFlush(display_);
    return true;
}

void X11Session::set_icons(const std::vector<RgbaImage>& icons)
{
    // _NET_WM_ICON: width, height and ARGB pixels per image, each in a C long.
    std::vector<unsigned long> data;
    for (const RgbaImage& icon : icons) {
        data.push_back(unsigned(icon.width));
        data.push_back(unsigned(icon.height));
        data.insert(data.end(), icon.pixels.begin(), icon.pixels.end());
    }
    if (!data.empty())
        XChangeProperty(display_, window_, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
}

void X11Session::show(const RgbaImage& picture)
{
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

void X11Session::handle_events(bool& exposed)
{
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == Expose && event.xexpose.count == 0)
            exposed = true;
    }
}

}  // namespace

X11UpdaterWindow::X11UpdaterWindow() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

std::unique_ptr<X11UpdaterWindow> X11UpdaterWindow::open(const std::string& title, const std::string& display_name)
{
    std::unique_ptr<X11UpdaterWindow> window(new X11UpdaterWindow());
    if (window->wake_fd_ < 0)
        return nullptr;
    std::promise<bool> created;
    std::future<bool> result = created.get_future();
    window->thread_ = std::thread(&X11UpdaterWindow::run, window.get(), title, display_name, std::move(created));
    // The thread answers once the window is shown or has failed; the wait is bounded anyway.
    if (result.wait_for(kCreationTimeout) != std::future_status::ready || !result.get())
        return nullptr;  // the destructor asks the thread to end and joins it
    return window;
}

X11UpdaterWindow::~X11UpdaterWindow()
{
    close_requested_.store(true);
    wake();
    if (thread_.joinable())
        thread_.join();
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

void X11UpdaterWindow::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

void X11UpdaterWindow::on_update(const event_update& event)
{
    if (progress_.apply(event))
        close_requested_.store(true);
    wake();
}

void X11UpdaterWindow::run(std::string title, std::string display_name, std::promise<bool> created)
{
    X11Session session(display_name);
    const RgbaImage background = updater_background();
    if (!session.ok() || !session.create(title, background.width, background.height)) {
        KR_LOG(KR_LOG_WARNING, "The updater window cannot be shown, going on without it");
        created.set_value(false);
        return;
    }
    const std::unique_ptr<TextRenderer> text = TextRenderer::create(kStatusFontFamily, kStatusFontPixels);
    if (!text)
        KR_LOG(KR_LOG_WARNING, "No font for the status line");
    open_.store(true);
    created.set_value(true);

    // The last state is painted before the window closes, so the success text shows.
    for (;;) {
        pollfd waits[2] = {{session.connection(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        ::poll(waits, 2, kLoopPollMilliseconds);
        bool repaint = false;
        uint64_t knocks = 0;
        if (::read(wake_fd_, &knocks, sizeof knocks) == sizeof knocks)
            repaint = true;
        session.handle_events(repaint);
        if (repaint)
            session.show(draw_updater_picture(background, progress_.snapshot(), text.get()));
        if (close_requested_.load())
            break;
    }
    open_.store(false);
}
