// Screens of the GUI rendered as a user sees them: the real PlayerGUI and its components
// with the client's own atlases and fonts, through the platform functions and the Direct3D 9
// graphics context on the CPU device, at 1280 x 720 over a test picture. Each screen is written
// as "<name>.png" into the test's working folder and compared with tests/screens/reference
// within a tolerance.
//
// When the artwork changes on purpose, regenerate the references with
//   KR_UPDATE_SCREENS=1 ctest -R ScreensTest
// from the build folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/video/rendering/graphics_context_directx.h"
#include "client/input/listening/abstract_input_listener.h"
#include "client/platform_context/platform_objects.h"
#include "desktop/kr_args.h"
#include "environment_system/environment_system.h"
#include "graphics_fakes.h"
#include "kr_context.h"
#include "player/player_error.h"
#include "png_test_images.h"
#include "player/states/ending_states.h"
#include "screen_state_host.h"
#include "resource/resource_manager.h"
#include "test_pictures.h"
#include "ui/components/loader.h"
#include "ui/player_gui.h"
#include "ui/speed_test_widget.h"

namespace {

// The client's own platform objects, without input devices (the screens take no input).
class ScreenObjects : public DefaultPlatformObjects {
public:
    std::unique_ptr<AbstractInputListener> CreateInputListener(kr_window_handle) override { return nullptr; }
};

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kChannelTolerance = 4;

class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment_system::set_int(KR_ENV_VIDEO_DECODER, 2);  // software decoding only
        kr_platform_install_objects(&objects_);
        ASSERT_EQ(KR_CONTEXT_OK, kr_context_create(&context_, &args_, &player_window_));
        MakeTestPicture();
        PlayerGUI::Dependencies dependencies;
        dependencies.random = [] { return 0; };
        gui_ = std::make_unique<PlayerGUI>(std::move(dependencies));
        // As the Player starts it.
        gui_->setActive(true);
        gui_->setCursorPosition(640, 360);
        gui_->initialize(&context_, resources_);
        // The GUI knows the screen size from its first draw on, as in the Player's loop.
        ASSERT_TRUE(Frame([&] { gui_->draw(&context_); }));
    }
    void TearDown() override
    {
        gui_->release(&context_, resources_);
        kr_context_destroy_surface(&context_, &test_picture_);
        resources_.cleanup(&context_);
        gui_.reset();
        kr_context_destroy(&context_);
        kr_platform_install_objects(nullptr);
    }

    // A stand-in for the game: colour bars over a grey ramp, with a grid.
    void MakeTestPicture()
    {
        constexpr int w = 320, h = 180;
        const uint32_t bars[] = {0xc0c0c0, 0xc0c000, 0x00c0c0, 0x00c000, 0xc000c0, 0xc00000, 0x0000c0};
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t rgb = y < 120 ? bars[x * 7 / w] : uint32_t(x * 255 / w) * 0x010101u;
                if (x % 40 == 0 || y % 40 == 0)
                    rgb = 0x202020;
                uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
                p[0] = uint8_t(rgb >> 16);
                p[1] = uint8_t(rgb >> 8);
                p[2] = uint8_t(rgb);
                p[3] = 255;
            }
        test_picture_ = kr_context_create_surface(&context_);
        kr_context_update_surface(&context_, test_picture_, rgba.data(), w, h, CSF_RGBA);
    }

    GraphicsContextDirectX& graphics() { return *static_cast<GraphicsContextDirectX*>(context_.graphics_context); }

    // One rendered frame: the test picture, then the draws of the screen.
    bool Frame(const std::function<void()>& draw)
    {
        if (!graphics().BeginFrame(true))
            return false;
        kr_context_set_color(&context_, 0xffffffff);
        kr_context_draw_surface(&context_, test_picture_, 0, 0, kWidth, kHeight, 0, 0, 320, 180);
        if (draw)
            draw();
        return graphics().Display();
    }
    // The GUI's part of a frame, in the Player's order.
    void DrawGui(double dt)
    {
        gui_->update(dt);
        gui_->draw(&context_);
        gui_->drawCursor(&context_);
    }

    void ExpectScreen(const std::string& name)
    {
        ASSERT_EQ(kWidth, window_.width);
        ASSERT_EQ(kHeight, window_.height);
        // Rounding may move a channel a little; changed artwork or layout moves many a lot.
        const ReferenceComparison comparison =
            CompareWithReference(window_.pixels, kWidth, kHeight, name + ".png",
                                 std::string(KR_SCREENS_REFERENCE_FOLDER) + "/" + name + ".png",
                                 "KR_UPDATE_SCREENS", kChannelTolerance);
        EXPECT_TRUE(comparison.result);
        if (comparison.written)
            GTEST_SKIP() << "reference written";
    }

    TestWindow window_{kWidth, kHeight};
    PlatformPlayerWindow player_window_{&window_, 0};
    ScreenObjects objects_;
    kr_args args_{};
    kr_context context_{};
    ResourceManager resources_;
    AbstractSurface* test_picture_ = nullptr;
    std::unique_ptr<PlayerGUI> gui_;
};

TEST_F(ScreensTest, Loader)
{
    Loader loader;
    loader.initialize(&context_, resources_);
    loader.activate();
    loader.setProgress(45, "Connecting to the game server");
    loader.update(0.25);  // the third frame of the turning arc
    ASSERT_TRUE(Frame([&] { loader.draw(&context_); }));
    loader.release(&context_, resources_);
    ExpectScreen("loader");
}

TEST_F(ScreensTest, ErrorModalWithTwoButtons)
{
    TextBlock title(3);
    title.add(TextSpan("Connection lost", gui_->fontBlack21(), 0xffffffff, 0, -1));
    TextBlock text(3);
    text.add(TextSpan("The connection to the game server was lost. Check your network and try again.",
                      gui_->fontLight16(), 0xffffffff, 0, -1));
    gui_->showModalMessage(&context_, title, text, 2, 1, {}, "");
    gui_->setCursorPosition(700, 470);  // over the second button
    for (int frame = 0; frame < 2; ++frame)  // the column settles once its parts are measured
        ASSERT_TRUE(Frame([&] { DrawGui(0.016); }));
    ExpectScreen("error_modal");
}

// The service may send a modal's picture as an RGB PNG without alpha: it is shown, not left
// as an empty gap of its size.
TEST_F(ScreensTest, AModalShowsAnRgbPictureWithoutAlpha)
{
    constexpr int kSide = 40;
    constexpr uint32_t kMagenta = 0xff00ff;
    std::vector<uint8_t> rgb;
    for (int pixel = 0; pixel < kSide * kSide; ++pixel)
        rgb.insert(rgb.end(), {0xff, 0x00, 0xff});
    TextBlock title(3);
    title.add(TextSpan("Offer", gui_->fontBlack21(), 0xffffffff, 0, -1));
    TextBlock text(3);
    text.add(TextSpan("A picture below.", gui_->fontLight16(), 0xffffffff, 0, -1));
    gui_->showModalMessage(&context_, title, text, 1, 1, {}, encode_rgb8(kSide, kSide, rgb));
    for (int frame = 0; frame < 2; ++frame)  // the column settles once its parts are measured
        ASSERT_TRUE(Frame([&] { DrawGui(0.016); }));

    int magenta = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            magenta += window_.rgb(x, y) == kMagenta;
    EXPECT_EQ(magenta, kSide * kSide);
}

// The error screen as the session shows it: the real error state, drawn by the in-player GUI the
// Player uses. Each code's icon says what the screen is about.
struct ErrorScreen {
    int32_t code;
    const char* title;
    const char* text;
    const char* reference;  // and what its icon shows
};

class ErrorScreensTest : public ScreensTest, public ::testing::WithParamInterface<ErrorScreen> {
protected:
    class NoEnding : public SessionEndingHost {
    public:
        void restartFromManager() override {}
        bool isRunDemo() const override { return false; }
    };

    void SetUp() override
    {
        ScreensTest::SetUp();
        player_gui_.initialize(&context_);
        player_gui_.setActive(true);
        player_gui_.setCursorPosition(1200, 700);  // away from the buttons
        // The GUI knows the screen size from its first draw on, as in the Player's loop.
        ASSERT_TRUE(Frame([&] { player_gui_.drawLayers(&context_, 0.016); }));
    }
    void TearDown() override
    {
        player_gui_.releaseResources(&context_);
        ScreensTest::TearDown();
    }

    InPlayerGui player_gui_{[] {
        PlayerGUI::Dependencies dependencies;
        dependencies.random = [] { return 0; };
        return dependencies;
    }()};
    ScreenStateHost host_{player_gui_};
    NoEnding ending_;
};

TEST_P(ErrorScreensTest, TheIconSaysWhatTheScreenIsAbout)
{
    const ErrorScreen& screen = GetParam();
    PlayerStateError state(&host_, ending_, screen.title, screen.code, screen.text,
                           BehaviorException::kDefaultMessageType, nullptr);
    state.activate(PlayerStateContext{&host_, &context_, nullptr, nullptr, nullptr, 0.0});
    for (int frame = 0; frame < 2; ++frame)  // the column settles once its parts are measured
        ASSERT_TRUE(Frame([&] { player_gui_.drawLayers(&context_, 0.016); }));
    ExpectScreen(screen.reference);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorScreensTest,
    ::testing::Values(
        // a connection problem
        ErrorScreen{PlayerErrorConnectionLost, "", "The connection to the game server was lost.",
                    "error_257_connection_lost"},
        // an update to download
        ErrorScreen{PlayerErrorNeedUpdate, "", "A new version of the client is available.", "error_1028_need_update"},
        // information
        ErrorScreen{PlayerErrorDemoPlayEnd, "", "The demo is over.", "error_1029_demo_end"},
        // the clock
        ErrorScreen{PlayerErrorSubscriptionLimitExpired, "Time is up", "Your subscription's time for today is used up.",
                    "error_1046_subscription_limit"}),
    [](const ::testing::TestParamInfo<ErrorScreen>& info) { return "Code" + std::to_string(info.param.code); });

TEST_F(ScreensTest, NotificationStripsAndAStateNote)
{
    gui_->notify(&context_, "Press Ctrl + Shift + K to open the virtual keyboard", 0);
    gui_->notify(&context_, "The server will restart in 5 minutes. Save your game.", 2);
    gui_->stateNotifications().find(StateNotifications::kNetworkQuality)->setShown(true);
    gui_->stateNotifications().find(StateNotifications::kPerformance)->setShown(true);
    for (int i = 0; i < 10; ++i)  // the strips slide in within an eighth of a second
        gui_->update(0.05);
    ASSERT_TRUE(Frame([&] { DrawGui(0.0); }));
    ExpectScreen("notifications");
}

TEST_F(ScreensTest, SpeedTestResults)
{
    SpeedTestWidget widget(gui_.get());
    widget.load(&context_, resources_);
    widget.setX((kWidth - SpeedTestWidget::kWidth) / 2);
    widget.setY((kHeight - SpeedTestWidget::kHeight) / 2);
    widget.setState(SpeedTestWidget::kResults);
    widget.show_ping = true;
    widget.ping = 23456;
    widget.speed = 51200;
    widget.losses = 1.5f;
    widget.verdict = SpeedTestWidget::kGood;
    widget.verdict_text = "Your connection is good";
    gui_->setActive(false);  // no cursor over the results
    ASSERT_TRUE(Frame([&] {
        kr_context_set_color(&context_, 0xe0101520);
        kr_context_fill_rect(&context_, 0, 0, kWidth, kHeight);
        DrawGui(0.016);
    }));
    widget.release(&context_, resources_);
    ExpectScreen("speed_test");
}

TEST_F(ScreensTest, RemainingTimeBadge)
{
    gui_->setShowRemainingTime(true);
    gui_->setRemainingSeconds(25 * 60);
    ASSERT_TRUE(Frame([&] { DrawGui(0.016); }));
    EXPECT_TRUE(gui_->isRemainingTimeVisible());
    ExpectScreen("remaining_time");
}

TEST_F(ScreensTest, ExperimentOffer)
{
    ASSERT_TRUE(Frame([&] {
        gui_->drawExperimentOffer(&context_, 1.0, true, 1);  // fully faded in, English texts
        DrawGui(0.016);
    }));
    ExpectScreen("experiment_offer");
}

}  // namespace
