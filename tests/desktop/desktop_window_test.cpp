// The main window as the user sees it, under SDL's dummy video driver: the presented picture in
// the player area, the status line with the version and the session text beneath it. The
// screenshot is written to <build>/tests/desktop/main_window.png.
#include "desktop_player_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "dinput8/event_feed.h"
#include "dinput8/system_input.h"
#include "log_capture.h"
#include "message_texts.h"
#include "player_container.h"
#include "poll_until.h"
#include "shell_messages.h"
#include "test_pictures.h"

namespace {

uint32_t PixelAt(const kr_window::Frame& frame, int x, int y)
{
    const size_t offset = (static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)) * 4;
    return frame.pixels[offset] | frame.pixels[offset + 1] << 8 | frame.pixels[offset + 2] << 16;
}

// The text's pixels in the status line at the screenshot's bottom, left of `right`.
int DarkPixelsInStatusLine(const kr_window::Frame& screenshot, int right)
{
    int dark = 0;
    for (int y = screenshot.height - DesktopPlayerWindow::kStatusLineHeight; y < screenshot.height; ++y)
        for (int x = 0; x < right; ++x)
            dark += PixelAt(screenshot, x, y) < 0x606060u ? 1 : 0;
    return dark;
}

// The main window with a container attached, as the shell runs it; detached before it goes.
struct ContainedWindow {
    ContainedWindow() { window.attach(&container); }
    ~ContainedWindow() { window.attach(nullptr); }

    DesktopPlayerWindow window{"en", true, false};
    ThreadMessagePool pool{1024};
    PlayerContainer container{window, pool};
};

class DesktopWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(kr_window::initialize()) << kr_window::last_error();
    }
    static void TearDownTestSuite() { kr_window::shutdown(); }
};

// The mouse motions SDL posts, with the thread that posted each: under the dummy driver a cursor
// warp posts its motion from inside the warp call.
class MotionRecorder {
public:
    struct Motion {
        std::thread::id thread;
        int x;
        int y;
    };

    MotionRecorder() { SDL_AddEventWatch(&MotionRecorder::watch, this); }
    ~MotionRecorder() { SDL_DelEventWatch(&MotionRecorder::watch, this); }

    std::vector<Motion> motions()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return motions_;
    }

private:
    static int watch(void* self, SDL_Event* event)
    {
        if (event->type == SDL_MOUSEMOTION) {
            auto* recorder = static_cast<MotionRecorder*>(self);
            std::lock_guard<std::mutex> lock(recorder->mutex_);
            recorder->motions_.push_back({std::this_thread::get_id(), event->motion.x, event->motion.y});
        }
        return 1;
    }

    std::mutex mutex_;
    std::vector<Motion> motions_;
};

TEST_F(DesktopWindowTest, ThePresentedPictureFillsThePlayerAreaAboveTheStatusLine)
{
    ContainedWindow shell;
    DesktopPlayerWindow& window = shell.window;
    ASSERT_TRUE(window.created());
    shell.container.setSessionText("5150-demo");

    // A picture as the graphics layer presents it: blue, with a red left half.
    auto* player_window = static_cast<PlatformPlayerWindow*>(window.playerWindow());
    int width = 0;
    int height = 0;
    player_window->frames->GetClientSize(&width, &height);
    // 1280 x 740 limited to the desktop (the dummy driver's is 1024 x 768), less the status line.
    const kr_window::Rect desktop = kr_window::usable_display_area();
    ASSERT_EQ(width, std::min(DesktopPlayerWindow::kClientWidth, desktop.width));
    ASSERT_EQ(height, std::min(DesktopPlayerWindow::kClientHeight, desktop.height) - DesktopPlayerWindow::kStatusLineHeight);
    std::vector<uint8_t> picture(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &picture[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            pixel[0] = x < width / 2 ? 0x00 : 0xff;  // B
            pixel[2] = x < width / 2 ? 0xff : 0x00;  // R
        }
    player_window->frames->PresentFrame(d3d9::FrameView{picture.data(), width * 4, width, height});

    kr_window::Frame screenshot;
    ASSERT_TRUE(window.capture(screenshot));
    ASSERT_EQ(screenshot.width, width);
    ASSERT_EQ(screenshot.height, height + DesktopPlayerWindow::kStatusLineHeight);
    WriteBgrxPng(std::string(KR_SCREENSHOT_DIR) + "/main_window.png", screenshot.pixels, screenshot.width,
                 screenshot.height);

    EXPECT_EQ(PixelAt(screenshot, 100, 100), 0xff0000u);
    EXPECT_EQ(PixelAt(screenshot, width - 100, height - 1), 0x0000ffu);
    const int strip_top = height;
    EXPECT_EQ(PixelAt(screenshot, width - 2, strip_top + 1), 0xc0c0c0u) << "the status line's background";
    // The status text is drawn dark on the strip, from its left edge.
    EXPECT_GT(DarkPixelsInStatusLine(screenshot, 400), 100) << "no status text in the strip";
}

// The status line's text is kept rendered between frames; a new session text still shows at
// once, and a window without a picture shows the background in the player area.
TEST_F(DesktopWindowTest, TheStatusLineFollowsTheSessionTextAndAnEmptyAreaShowsTheBackground)
{
    ContainedWindow shell;
    DesktopPlayerWindow& window = shell.window;
    PlayerContainer& container = shell.container;
    ASSERT_TRUE(window.created());
    const auto dark_in_strip = [&window](kr_window::Frame& screenshot) {
        EXPECT_TRUE(window.capture(screenshot));
        return DarkPixelsInStatusLine(screenshot, screenshot.width);
    };
    kr_window::Frame screenshot;
    container.setSessionText("1");
    const int short_text = dark_in_strip(screenshot);
    EXPECT_EQ(PixelAt(screenshot, 10, 10), 0x000000u) << "the player area without a picture";
    container.setSessionText("1234567890-1234567890-1234567890");
    const int long_text = dark_in_strip(screenshot);
    container.setSessionText("1");
    EXPECT_GT(long_text, short_text + 100);
    EXPECT_EQ(dark_in_strip(screenshot), short_text);

    LogCapture log;
    container.setScreenMode(SCREEN_MODE_FULLSCREEN);
    log.flush();
    EXPECT_EQ(log.matching("INVALIDATE").size(), 1u) << "the new mode lays the window out again";
}

// The types of the messages that reached the player thread's pool, which this empties.
std::vector<int32_t> DrainTypes(ThreadMessagePool& pool)
{
    std::vector<int32_t> types;
    for (ThreadMessageIterator message(pool); message.valid(); message.next())
        types.push_back(message.current()->type());
    return types;
}

size_t CountOf(const std::vector<int32_t>& types, int32_t type)
{
    return static_cast<size_t>(std::count(types.begin(), types.end(), type));
}

void PushWindowEvent(uint32_t window_id, SDL_WindowEventID which)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window_id;
    event.window.event = static_cast<uint8_t>(which);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Started before the window had the focus, the player is activated by the focus gain the loop
// reads later; a close asks the player thread to stop.
TEST_F(DesktopWindowTest, TheLoopHandsFocusGainAndCloseToTheContainer)
{
    ContainedWindow shell;
    ASSERT_TRUE(shell.window.created());
    shell.window.processMessages();  // whatever creating the window queued
    const uint32_t window_id = static_cast<PlatformPlayerWindow*>(shell.window.playerWindow())->input_window;
    shell.container.start(false, false);
    EXPECT_EQ(CountOf(DrainTypes(shell.pool), DESKTOP_MSG_ACTIVATE), 0u);

    PushWindowEvent(window_id, SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(window_id, SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(shell.window.processMessages());
    const std::vector<int32_t> types = DrainTypes(shell.pool);
    EXPECT_EQ(CountOf(types, DESKTOP_MSG_ACTIVATE), 1u);
    EXPECT_EQ(CountOf(types, DESKTOP_MSG_STOP), 1u);
    EXPECT_FALSE(shell.container.cursorVisible());
}

// A picture that stands still is painted once: presented again unchanged, it is neither handed
// to the UI thread nor painted. What uncovers or lays out the window paints it again at once,
// unless the window cannot be seen; shown again, it is painted.
TEST_F(DesktopWindowTest, AStandingPictureIsPaintedOnceAndAgainOnlyWhenTheWindowNeedsIt)
{
    ContainedWindow shell;
    DesktopPlayerWindow& window = shell.window;
    ASSERT_TRUE(window.created());
    window.processMessages();  // whatever creating the window queued, and its first paint
    auto* player_window = static_cast<PlatformPlayerWindow*>(window.playerWindow());
    const uint32_t window_id = player_window->input_window;
    const auto present = [player_window](uint8_t value) {
        const std::vector<uint8_t> picture(16 * 16 * 4, value);
        player_window->frames->PresentFrame(d3d9::FrameView{picture.data(), 16 * 4, 16, 16});
    };
    // Paints of one turn of the loop.
    const auto painted = [&window] {
        const uint64_t before = window.presentCount();
        window.processMessages();
        return window.presentCount() - before;
    };

    present(0x40);
    EXPECT_EQ(painted(), 1u);
    for (int step = 0; step < 3; ++step) {
        present(0x40);
        EXPECT_EQ(painted(), 0u) << "the unchanged picture was painted again";
    }

    const struct {
        const char* what;
        std::function<void()> happen;
    } redraws[] = {
        {"an expose", [&] { PushWindowEvent(window_id, SDL_WINDOWEVENT_EXPOSED); }},
        {"a resize", [&] { PushWindowEvent(window_id, SDL_WINDOWEVENT_SIZE_CHANGED); }},
        {"a screen-mode change", [&] { shell.container.setScreenMode(SCREEN_MODE_FULLSCREEN); }},
        {"the screen mode back", [&] { shell.container.setScreenMode(SCREEN_MODE_NORMAL); }},
    };
    for (const auto& redraw : redraws) {
        redraw.happen();
        EXPECT_EQ(painted(), 1u) << redraw.what;
    }

    SDL_Window* sdl_window = SDL_GetWindowFromID(window_id);
    SDL_HideWindow(sdl_window);
    present(0x80);
    EXPECT_EQ(painted(), 0u) << "painted while hidden";
    PushWindowEvent(window_id, SDL_WINDOWEVENT_EXPOSED);
    EXPECT_EQ(painted(), 0u) << "painted while hidden";
    SDL_ShowWindow(sdl_window);
    EXPECT_EQ(painted(), 1u) << "not painted when shown again";
    kr_window::Frame screenshot;
    ASSERT_TRUE(window.capture(screenshot));
    EXPECT_EQ(PixelAt(screenshot, 5, 5), 0x808080u) << "the picture presented while hidden";
}

// The loop waits for events rather than sleeping between pumps: what the player thread hands
// over ends the wait at once, long before its time-out.
TEST_F(DesktopWindowTest, APresentedFrameOrAWindowCommandEndsTheLoopsWait)
{
    using Clock = std::chrono::steady_clock;
    constexpr uint32_t kTimeOutMs = 30000;
    const struct {
        const char* name;
        std::function<void(ContainedWindow&)> player_thread;
        bool loop_goes_on;
    } cases[] = {
        {"a presented frame",
         [](ContainedWindow& shell) {
             auto* player_window = static_cast<PlatformPlayerWindow*>(shell.window.playerWindow());
             const std::vector<uint8_t> picture(16 * 16 * 4, 0x80);
             player_window->frames->PresentFrame(d3d9::FrameView{picture.data(), 16 * 4, 16, 16});
         },
         true},
        {"the quit command", [](ContainedWindow& shell) { shell.container.quit(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContainedWindow shell;
        ASSERT_TRUE(shell.window.created());
        shell.window.processMessages();  // whatever creating the window queued
        std::thread player([&] { c.player_thread(shell); });
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(shell.window.processMessages(kTimeOutMs), c.loop_goes_on);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        player.join();
        EXPECT_LT(waited.count(), kTimeOutMs / 2) << "the loop slept through what the player thread handed over";
    }
}

TEST_F(DesktopWindowTest, ACursorMoveAskedForOnAnotherThreadIsMadeByTheUiThreadWhereAsked)
{
    DesktopPlayerWindow window("en", true, false);
    ASSERT_TRUE(window.created());
    const uint32_t window_id = static_cast<PlatformPlayerWindow*>(window.playerWindow())->input_window;
    // What the loop would have fed: the window has the focus and the cursor is over it.
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window_id;
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    dinput8::FeedEvent(event);
    event = SDL_Event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window_id;
    event.motion.x = 30;
    event.motion.y = 40;
    dinput8::FeedEvent(event);
    window.processMessages();  // whatever creating the window queued

    MotionRecorder recorder;
    dinput8::POINT target{500, 350};
    ASSERT_TRUE(dinput8::ClientToScreen(window_id, &target));
    std::thread player([&] { dinput8::SetCursorPos(target.x, target.y); });
    player.join();
    EXPECT_TRUE(recorder.motions().empty()) << "the cursor moved on the asking thread";

    ASSERT_TRUE(kr_test::poll_until([&] { return !recorder.motions().empty(); }, [&] { window.processMessages(); }));
    const auto motions = recorder.motions();
    ASSERT_EQ(motions.size(), 1u);
    EXPECT_EQ(motions[0].thread, std::this_thread::get_id());
    EXPECT_EQ(motions[0].x, 500);
    EXPECT_EQ(motions[0].y, 350);
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 350);
}

}  // namespace
