// The updater window on a virtual X server (Xvfb), and a screenshot of the program during a
// throttled download.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <thread>

#include "child_process.h"
#include "poll_until.h"
#include "rgba_image.h"
#include "updater_fixture.h"
#include "updater_artwork.h"
#include "updater_texts.h"
#include "question_picture.h"
#include "updater_picture.h"
#include "x11_questions.h"
#include "x11_session.h"
#include "x11_updater_window.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// On a broken connection Xlib releases its display lock once more than it took it, which the
// race detector reports as an error of its own; the cases that break the connection on
// purpose run in the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRaceDetectorBuild = true;
#else
constexpr bool kRaceDetectorBuild = false;
#endif
constexpr int kScreenWidth = 1024, kScreenHeight = 768;
// Where the centred 700 x 438 window lies on that screen (no window manager runs).
constexpr int kWindowLeft = kScreenWidth / 2 - 350, kWindowTop = kScreenHeight / 2 - 219;

class VirtualScreen {
public:
    VirtualScreen()
        : process_({"/usr/bin/setpriv", "--pdeathsig", "KILL", "--", kXvfb, "-displayfd", "1", "-screen", "0",
                    "1024x768x24", "-nolisten", "tcp", "-nolisten", "unix"})
    {
        // The server picks a free display and writes its number once it accepts connections;
        // it ends with the test, however the test ends.
        if (std::optional<std::string> number = process_.read_line(20s))
            name_ = ":" + *number;
    }
    const std::string& name() const { return name_; }
    // The server stops answering, as a display server that hangs.
    void freeze() { process_.send_signal(SIGSTOP); }

    // The whole screen as it is now; empty when the server cannot be reached.
    RgbaImage grab() const
    {
        RgbaImage shot;
        Display* display = XOpenDisplay(name_.c_str());
        if (!display)
            return shot;
        XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kScreenWidth, kScreenHeight, AllPlanes,
                                  ZPixmap);
        if (image) {
            shot = RgbaImage(kScreenWidth, kScreenHeight);
            for (int y = 0; y < kScreenHeight; ++y)
                for (int x = 0; x < kScreenWidth; ++x)
                    shot.at(x, y) = 0xFF000000u | uint32_t(XGetPixel(image, x, y));
            XDestroyImage(image);
        }
        XCloseDisplay(display);
        return shot;
    }

private:
    ChildProcess process_;
    std::string name_;
};

// The window's pixel at (x, y) of its client area on the screen.
uint32_t window_pixel(const RgbaImage& shot, int x, int y)
{
    return shot.at(kWindowLeft + x, kWindowTop + y) & 0xFFFFFFu;
}

bool bar_is_filled_at(const RgbaImage& shot, int x)
{
    return !shot.pixels.empty() && window_pixel(shot, x, 200) == 0x0C68BFu;
}

// A top-level window with the title, found and poked from a connection of the test's own.
class WindowFinder {
public:
    explicit WindowFinder(const std::string& display) : display_(XOpenDisplay(display.c_str()))
    {
        // A poke may reach a dialog that has just answered and gone: that is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~WindowFinder()
    {
        if (display_)
            XCloseDisplay(display_);
    }

    Window find(const std::string& title)
    {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name) {
                found = title == name ? children[i] : 0;
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    // The window that owns the given one (its transient-for hint), or 0.
    Window owner_of(Window window)
    {
        Window owner = 0;
        return XGetTransientForHint(display_, window, &owner) ? owner : 0;
    }

    // Has the server end the connection of the program that made the window, as when the
    // display goes away under it.
    void cut_connection_of(Window window)
    {
        XKillClient(display_, window);
        XSync(display_, False);
    }

    void press_key(Window window, KeySym symbol)
    {
        XEvent event{};
        event.xkey = XKeyEvent{KeyPress, 0, True, display_, window, DefaultRootWindow(display_), 0, CurrentTime,
                               1, 1, 1, 1, 0, XKeysymToKeycode(display_, symbol), True};
        send(window, event, KeyPressMask);
    }
    void click(Window window, int x, int y)
    {
        XEvent event{};
        event.xbutton = XButtonEvent{ButtonPress, 0, True, display_, window, DefaultRootWindow(display_), 0,
                                     CurrentTime, x, y, x, y, 0, Button1, True};
        send(window, event, ButtonPressMask);
    }
    void close(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        send(window, event, NoEventMask);
    }

private:
    void send(Window window, XEvent& event, long mask)
    {
        XSendEvent(display_, window, False, mask, &event);
        XFlush(display_);
    }

    Display* display_;
};

class UpdaterOnScreen : public UpdaterFixture {
protected:
    void SetUp() override
    {
        if (access(kXvfb, X_OK) != 0)
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(screen.name().empty()) << "Xvfb did not start";
    }
    VirtualScreen screen;
};

TEST_F(UpdaterOnScreen, TheWindowFollowsEventsAndClosesItselfOnSuccess)
{
    load_texts("en");
    std::unique_ptr<X11UpdaterWindow> window = X11UpdaterWindow::open("Korvane updater", screen.name());
    ASSERT_NE(window, nullptr);
    window->on_update({UPDATER_EVENT_DOWNLOAD, 1000, ""});
    window->on_update({UPDATER_EVENT_PROGRESS, 1000, ""});
    EXPECT_TRUE(kr_test::poll_until([&] { return bar_is_filled_at(screen.grab(), 570); }, {}, 10s, 20ms));
    // The close button does nothing while the update runs.
    WindowFinder finder(screen.name());
    const Window shown = finder.find("Korvane updater");
    ASSERT_NE(shown, 0u);
    finder.close(shown);
    window->on_update({UPDATER_EVENT_FILE_DONE, 1000, "a.bin"});
    EXPECT_FALSE(kr_test::poll_until([&] { return !window->is_open(); }, {}, 300ms, 10ms));
    window->on_update({UPDATER_EVENT_SUCCESS, 0, ""});
    EXPECT_TRUE(kr_test::poll_until([&] { return !window->is_open(); }, {}, 10s, 5ms));
    window.reset();  // returns at once: the window is gone
}

TEST_F(UpdaterOnScreen, ScreenshotDuringAThrottledDownload)
{
    UpdateServicePeer service;
    write("korvane", "#!/bin/sh\nexit 0\n");
    chmod((install.path() + "/korvane").c_str(), 0755);
    ServedFile slow{"data/big.pak", std::string(120000, 'b'), "throttle"};
    // Eight seconds of download: room for a loaded machine to start the program and show the bar.
    slow.bytes_per_second = 15000;
    service.serve({"5", {{"korvane", "#!/bin/sh\nexit 0\n"}}}, {"7", {{"korvane", "#!/bin/sh\nexit 0\n"}, slow}});
    TempFolder config;
    ChildProcess updater({KR_UPDATER_PROGRAM, "-host", service.address(), "-software", UpdateServicePeer::kSoftware,
                          "-version", "5", "-path", install.path(), "-language", "en"},
                         {"DISPLAY=" + screen.name(), "XDG_CONFIG_HOME=" + config.path(), "HOME=" + config.path(),
                          awaited_client_environment()});

    RgbaImage shot;
    ASSERT_TRUE(kr_test::poll_until(
        [&] {
            shot = screen.grab();
            return bar_is_filled_at(shot, 140) && !bar_is_filled_at(shot, 560);
        },
        {}, 20s, 50ms))
        << "no part-filled bar appeared";
    if (const char* keep = std::getenv("KR_UPDATER_SCREENSHOT_OUT"))
        write_png(shot, keep);
    EXPECT_LT(window_pixel(shot, 350, 190) & 0xFF, 60u) << "the bar's frame";
    EXPECT_EQ(updater.wait(60s), 0);
    EXPECT_EQ(read("data/big.pak"), std::string(120000, 'b'));
}

TEST_F(UpdaterOnScreen, QuestionsAreAnsweredByKeysButtonsAndTheCloseButton)
{
    load_texts("en");
    WindowFinder finder(screen.name());
    X11Questions questions(screen.name());
    const std::unique_ptr<TextRenderer> text = TextRenderer::create(kStatusFontFamily, kStatusFontPixels);
    ASSERT_NE(text, nullptr);
    const std::string kFailure = "Curl error: (7) Couldn't connect to server";
    const struct {
        const char* how;
        bool retry_question;
        bool expected;
    } cases[] = {
        {"escape", true, false}, {"enter", true, true}, {"click retry", true, true},
        {"click cancel", true, false}, {"close button", true, false},
        {"enter", false, true}, {"close button", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.retry_question ? " on the retry question" : " on the close question"));
        std::future<bool> answer = std::async(std::launch::async, [&] {
            return c.retry_question ? questions.ask_retry(0, kFailure) : questions.ask_close_client(0);
        });
        const std::string caption = c.retry_question ? "Update failed" : "Korvane Updater";
        Window dialog = 0;
        ASSERT_TRUE(kr_test::poll_until([&] { return (dialog = finder.find(caption)) != 0; }, {}, 10s, 10ms));
        if (c.retry_question && std::string(c.how) == "escape") {
            RgbaImage shot;
            kr_test::poll_until([&] { shot = screen.grab(); return window_pixel(shot, 0, 0) != 0; }, {}, 2s, 20ms);
            if (const char* keep = std::getenv("KR_UPDATER_DIALOG_OUT"))
                write_png(shot, keep);
        }
        const std::string how = c.how;
        const QuestionLayout layout = layout_question(
            *text, c.retry_question ? retry_question_message(kFailure) : get_text(UPDATER_TEXT_CLOSE_CLIENT),
            get_text(UPDATER_TEXT_RETRY), get_text(UPDATER_TEXT_CANCEL));
        const QuestionButton& button = how == "click retry" ? layout.retry : layout.cancel;
        const auto answered = [&] { return answer.wait_for(0s) == std::future_status::ready; };
        const auto poke = [&] {
            if (answered())
                return;
            if (how == "escape")
                finder.press_key(dialog, XK_Escape);
            else if (how == "enter")
                finder.press_key(dialog, XK_Return);
            else if (how.rfind("click", 0) == 0)
                finder.click(dialog, button.left + button.width / 2, button.top + button.height / 2);
            else
                finder.close(dialog);
        };
        if (!kr_test::poll_until(answered, poke, 10s, 50ms)) {
            ADD_FAILURE() << "the dialog did not answer";
            finder.close(dialog);  // ends the dialog, so the test does not wait for ever
        }
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.expected);
    }
}

TEST_F(UpdaterOnScreen, TheQuestionsAreOwnedByTheUpdaterWindow)
{
    load_texts("en");
    std::unique_ptr<X11UpdaterWindow> window = X11UpdaterWindow::open("Korvane updater", screen.name());
    ASSERT_NE(window, nullptr);
    const NativeWindowHandle owner = window->native_handle();
    ASSERT_NE(owner, 0u);
    WindowFinder finder(screen.name());
    X11Questions questions(screen.name());
    for (const bool retry_question : {true, false}) {
        SCOPED_TRACE(retry_question ? "the retry question" : "the close question");
        std::future<bool> answer = std::async(std::launch::async, [&] {
            return retry_question ? questions.ask_retry(owner, "boom") : questions.ask_close_client(owner);
        });
        Window dialog = 0;
        ASSERT_TRUE(kr_test::poll_until(
            [&] { return (dialog = finder.find(retry_question ? "Update failed" : "Korvane Updater")) != 0; }, {}, 10s,
            10ms));
        kr_test::poll_until([&] { return finder.owner_of(dialog) != 0; }, {}, 2s, 10ms);
        EXPECT_EQ(finder.owner_of(dialog), owner);
        const auto answered = [&] { return answer.wait_for(0s) == std::future_status::ready; };
        if (!kr_test::poll_until(answered, [&] { finder.press_key(dialog, XK_Escape); }, 10s, 50ms))
            finder.close(dialog);
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(answer.get());
    }
}

TEST_F(UpdaterOnScreen, TheWindowGoesQuietlyWhenItsDisplayConnectionBreaks)
{
    if (kRaceDetectorBuild)
        GTEST_SKIP() << "Xlib's locking on a broken connection";
    load_texts("en");
    std::unique_ptr<X11UpdaterWindow> window = X11UpdaterWindow::open("Korvane updater", screen.name());
    ASSERT_NE(window, nullptr);
    WindowFinder finder(screen.name());
    const Window shown = finder.find("Korvane updater");
    ASSERT_NE(shown, 0u);
    finder.cut_connection_of(shown);
    // The process lives on (Xlib's default would end it from the window's thread).
    EXPECT_TRUE(kr_test::poll_until([&] { return !window->is_open(); }, {}, 10s, 10ms));
    EXPECT_EQ(window->native_handle(), 0u);
    window->on_update({UPDATER_EVENT_DOWNLOAD, 1000, ""});
    window->on_update({UPDATER_EVENT_SUCCESS, 0, ""});
    window.reset();
}

TEST_F(UpdaterOnScreen, TheUpdateFinishesWhenTheDisplayGoesAwayMeanwhile)
{
    if (kRaceDetectorBuild)
        GTEST_SKIP() << "Xlib's locking on a broken connection";
    UpdateServicePeer service;
    write("data/big.pak", "old");
    ServedFile slow{"data/big.pak", std::string(90000, 'b'), "throttle"};
    slow.bytes_per_second = 30000;  // three seconds: time to find the window and cut it off
    service.serve({"5", {{"data/big.pak", "old"}}}, {"7", {slow}});
    TempFolder config;
    ChildProcess updater({KR_UPDATER_PROGRAM, "-host", service.address(), "-software", UpdateServicePeer::kSoftware,
                          "-version", "5", "-path", install.path(), "-language", "en"},
                         {"DISPLAY=" + screen.name(), "XDG_CONFIG_HOME=" + config.path(), "HOME=" + config.path(),
                          awaited_client_environment()});
    WindowFinder finder(screen.name());
    Window shown = 0;
    ASSERT_TRUE(kr_test::poll_until([&] { return (shown = finder.find("Korvane updater")) != 0; }, {}, 20s, 20ms));
    finder.cut_connection_of(shown);
    EXPECT_EQ(updater.wait(60s), 0);
    EXPECT_TRUE(read("data/big.pak") == std::string(90000, 'b')) << "the new file is not in place";
}

// Runs the work on a thread of its own and waits for it up to the time-out. The work owns what
// it touches, so that work that never ends fails the test instead of holding it.
bool ends_within(std::chrono::seconds timeout, std::function<void()> work)
{
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([work = std::move(work), ended] {
        work();
        ended->set_value();
    }).detach();
    return done.wait_for(timeout) == std::future_status::ready;
}

// Progress for the window to paint, for a while.
void keep_painting(X11UpdaterWindow& window, std::chrono::milliseconds how_long)
{
    window.on_update({UPDATER_EVENT_DOWNLOAD, 1000000, ""});
    const auto end = std::chrono::steady_clock::now() + how_long;
    for (int64_t bytes = 0; std::chrono::steady_clock::now() < end; bytes += 1000) {
        window.on_update({UPDATER_EVENT_PROGRESS, bytes, ""});
        std::this_thread::sleep_for(20ms);
    }
}

TEST_F(UpdaterOnScreen, AConnectionThatBreaksWhileTheWindowPaintsEndsOnlyTheWindow)
{
    if (kRaceDetectorBuild)
        GTEST_SKIP() << "Xlib's locking on a broken connection";
    const RgbaImage background = updater_background();
    auto lost = std::make_shared<std::atomic<int>>(-1);
    ASSERT_TRUE(ends_within(10s, [display = screen.name(), background, lost] {
        X11Session session(display);
        if (!session.ok() || !session.create("Korvane updater", background.width, background.height, ExposureMask))
            return;
        // The next picture goes into a connection that can no longer carry it.
        ::shutdown(session.connection_fd(), SHUT_WR);
        session.show(background);
        lost->store(session.connection_lost());
    }));
    // This process lives on (the write raised no SIGPIPE), and the session knows.
    EXPECT_EQ(lost->load(), 1);
}

TEST_F(UpdaterOnScreen, AFrozenDisplayDoesNotHoldTheWindowsClosing)
{
    if (kRaceDetectorBuild)
        GTEST_SKIP() << "Xlib's locking on a broken connection";
    load_texts("en");
    std::shared_ptr<X11UpdaterWindow> window = X11UpdaterWindow::open("Korvane updater", screen.name());
    ASSERT_NE(window, nullptr);
    screen.freeze();
    keep_painting(*window, 500ms);
    window->on_update({UPDATER_EVENT_SUCCESS, 0, ""});
    const auto closing = std::chrono::steady_clock::now();
    ASSERT_TRUE(ends_within(X11UpdaterWindow::kDisplayAnswerTimeout + 10s,
                            [window = std::move(window)]() mutable { window.reset(); }))
        << "closing the window never ends";
    EXPECT_GE(std::chrono::steady_clock::now() - closing, X11UpdaterWindow::kDisplayAnswerTimeout - 100ms)
        << "the display was given up without waiting for it";
}

TEST_F(UpdaterOnScreen, AWindowWhoseDisplayGoesWhileItIsMadeIsGivenUp)
{
    if (kRaceDetectorBuild)
        GTEST_SKIP() << "Xlib's locking on a broken connection";
    // A session belongs to the thread that opened it.
    auto made = std::make_shared<std::atomic<int>>(-1);
    ASSERT_TRUE(ends_within(10s, [display = screen.name(), made] {
        X11Session session(display);
        if (!session.ok())
            return;
        ::shutdown(session.connection_fd(), SHUT_RDWR);
        made->store(session.create("Korvane updater", 700, 438, ExposureMask));
    })) << "making the window never ends";
    EXPECT_EQ(made->load(), 0) << "the display was not reached, or the window was made";
}

}  // namespace
