#include "x11_updater_window.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "logger/logger.h"
#include "updater_artwork.h"
#include "updater_picture.h"
#include "x11_session.h"

namespace {

// How long the loop sleeps when nothing happens; only bounds the reaction to a lost wake-up.
constexpr int kLoopPollMilliseconds = 200;
constexpr std::chrono::seconds kCreationTimeout(10);

// Tells the destructor that the window thread is done with the display, however run() ends.
class LoopEnded {
public:
    explicit LoopEnded(std::promise<void>& ended) : ended_(ended) {}
    ~LoopEnded() { ended_.set_value(); }
    LoopEnded(const LoopEnded&) = delete;
    LoopEnded& operator=(const LoopEnded&) = delete;

private:
    std::promise<void>& ended_;
};

}  // namespace

X11UpdaterWindow::X11UpdaterWindow()
    : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), loop_ended_future_(loop_ended_.get_future())
{
}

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
    // A display that stops answering holds the window thread in a write or read on its
    // connection; ending the connection returns those calls as a lost connection.
    if (thread_.joinable() && loop_ended_future_.wait_for(kDisplayAnswerTimeout) != std::future_status::ready) {
        const int connection = connection_.load();
        if (connection >= 0) {
            KR_LOG(KR_LOG_WARNING, "The display does not answer, the updater window is given up");
            ::shutdown(connection, SHUT_RDWR);
        }
    }
    if (thread_.joinable())
        thread_.join();
    if (connection_.load() >= 0)
        ::close(connection_.load());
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
    const LoopEnded ended(loop_ended_);  // after the session has closed its connection
    X11Session session(display_name);
    if (session.ok())
        connection_.store(::fcntl(session.connection_fd(), F_DUPFD_CLOEXEC, 0));
    const RgbaImage background = updater_background();
    if (!session.ok() || !session.create(title, background.width, background.height, ExposureMask)) {
        KR_LOG(KR_LOG_WARNING, "The updater window cannot be shown, going on without it");
        created.set_value(false);
        return;
    }
    const std::unique_ptr<TextRenderer> text = TextRenderer::create(kStatusFontFamily, kStatusFontPixels);
    if (!text)
        KR_LOG(KR_LOG_WARNING, "No font for the status line");
    handle_.store(session.window());
    open_.store(true);
    created.set_value(true);

    // The last state is painted before the window closes, so the success text shows.
    for (;;) {
        session.wait(wake_fd_, kLoopPollMilliseconds);
        uint64_t knocks = 0;
        bool repaint = ::read(wake_fd_, &knocks, sizeof knocks) == sizeof knocks;
        // The close button does nothing: the window closes on success or when its owner ends it.
        session.for_each_event([&repaint](const XEvent& event) {
            if (event.type == Expose && event.xexpose.count == 0)
                repaint = true;
        });
        if (session.connection_lost())
            break;  // the update goes on without its window
        if (repaint)
            session.show(draw_updater_picture(background, progress_.snapshot(), text.get()));
        if (close_requested_.load())
            break;
    }
    handle_.store(0);
    open_.store(false);
}
