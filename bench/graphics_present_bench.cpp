// Presenting one decoded 1080p picture into a 1280 x 720 back buffer with GUI quads and text on
// top, on the CPU device: the software upload (one conversion into the video surface), the
// stretch into the back buffer, the batched GUI and the present; the redraw of the last picture
// in a step without a new one; and whole frames of the GUI's own screens (the loader, the error
// modal, the notices over video), drawn by the real PlayerGUI with the client's atlases and fonts.

#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "client/input/listening/abstract_input_listener.h"
#include "client/platform_context/platform_objects.h"
#include "client/video/decoding/abstract_video_decoder.h"
#include "client/video/decoding/video_decoder_factory.h"
#include "client/video/rendering/graphics_context_directx.h"
#include "desktop/kr_args.h"
#include "kr_context.h"
#include "resource/resource_manager.h"
#include "ui/components/loader.h"
#include "ui/player_gui.h"

namespace {

// A software decoder that always has the same 1080p 4:2:0 picture ready.
class StillPictureDecoder : public abstract_video_decoder {
public:
    StillPictureDecoder() : y_(1920 * 1080), u_(960 * 540), v_(960 * 540)
    {
        for (size_t i = 0; i < y_.size(); ++i)
            y_[i] = uint8_t(16 + (i % 1920) * 219 / 1920);
        std::fill(u_.begin(), u_.end(), 90);
        std::fill(v_.begin(), v_.end(), 170);
    }
    int decode(const uint8_t*, uint32_t) override { return 1; }
    int type() const override { return KR_DECODER_SOFTWARE; }
    int profile() const override { return 100; }
    bool get_frame(uint8_t* planes[kr_video_plane_count], kr_video_frame_info* info) override
    {
        planes[0] = y_.data();
        planes[1] = u_.data();
        planes[2] = v_.data();
        get_frame_info(info);
        return true;
    }
    void get_frame_info(kr_video_frame_info* info) const override
    {
        *info = {1920, 1080, CSF_YUV420, {1920, 960, 960}, 1};
    }

private:
    std::vector<uint8_t> y_, u_, v_;
};

class StillPictureDecoders : public video_decoder_factory {
public:
    std::unique_ptr<abstract_video_decoder> create_software() override
    {
        return std::make_unique<StillPictureDecoder>();
    }
    std::unique_ptr<abstract_video_decoder> create_hardware(d3d9::Device&, const dxva2::Module&, int, int) override
    {
        return nullptr;
    }
};

class Window : public d3d9::PresentTarget {
public:
    void GetClientSize(int* width, int* height) const override
    {
        *width = 1280;
        *height = 720;
    }
    void PresentFrame(const d3d9::FrameView& frame) override { benchmark::DoNotOptimize(frame.pixels[0]); }
};

GraphicsPlatform StillPicturePlatform()
{
    GraphicsPlatform platform;
    platform.decoders = std::make_shared<StillPictureDecoders>();
    return platform;
}

// The graphics context decoding the still picture in software for the window; shut down last.
struct StillPictureContext {
    Window window;
    GraphicsContextDirectX context{&window, true, StillPicturePlatform()};
    ~StillPictureContext() { context.Shutdown(); }
};

// Argument 1: with the GUI on top; 0: the video alone (upload, clear, stretch, present).
void BM_PresentDecodedFrame(benchmark::State& state)
{
    const bool with_gui = state.range(0) != 0;
    StillPictureContext still;
    GraphicsContextDirectX& context = still.context;
    if (!context.Initialize()) {
        state.SkipWithError("graphics context did not initialise");
        return;
    }
    std::ifstream file(KR_BENCH_FONT_PATH, std::ios::binary);
    const std::vector<uint8_t> font_bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    auto font = context.CreateFont(font_bytes.data(), uint32_t(font_bytes.size()), 12, 96, "Roboto");
    for (auto _ : state) {
        context.stream_video_data(nullptr, 0);
        context.BeginFrame(true);
        context.draw_video(nullptr);
        if (with_gui) {
            // The in-player GUI of a running session: a notice strip with its text and the cursor.
            context.SetColor(0xc0202830);
            context.FillRect(0, 0, 1280, 32);
            context.DrawText("Session time left: 59 min", -1, font.get(), 16, 8);
            context.SetColor(0xffffffff);
            context.FillRect(640, 360, 12, 18);
        }
        context.Display();
    }
}
BENCHMARK(BM_PresentDecodedFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A step without a new picture: the last one is drawn again (clear, stretch, present).
void BM_RedrawLastPicture(benchmark::State& state)
{
    StillPictureContext still;
    GraphicsContextDirectX& context = still.context;
    if (!context.Initialize()) {
        state.SkipWithError("graphics context did not initialise");
        return;
    }
    context.stream_video_data(nullptr, 0);
    context.BeginFrame(true);
    context.draw_video(nullptr);
    context.Display();
    for (auto _ : state) {
        context.BeginFrame(true);
        context.draw_video_surface();
        context.Display();
    }
}
BENCHMARK(BM_RedrawLastPicture)->Unit(benchmark::kMillisecond);

// The client's own platform objects, without input devices (the screens take no input), decoding
// the still picture.
class ScreenObjects : public DefaultPlatformObjects {
public:
    std::unique_ptr<AbstractInputListener> CreateInputListener(kr_window_handle) override { return nullptr; }
    std::unique_ptr<GraphicsContextDirectX> CreateGraphicsContext(kr_window_handle player_window, bool) override
    {
        return std::make_unique<GraphicsContextDirectX>(static_cast<const PlatformPlayerWindow*>(player_window)->frames,
                                                        true, StillPicturePlatform());
    }
};

// The platform context of the program with the PlayerGUI on it, at 1280 x 720, as the Player
// draws it.
class GuiScreens {
public:
    GuiScreens()
    {
        kr_platform_install_objects(&objects_);
        ready_ = kr_context_create(&context_, &args_, &player_window_) == KR_CONTEXT_OK;
        if (!ready_)
            return;
        PlayerGUI::Dependencies dependencies;
        dependencies.random = [] { return 0; };
        gui_ = std::make_unique<PlayerGUI>(std::move(dependencies));
        gui_->setActive(true);
        gui_->setCursorPosition(640, 360);
        gui_->initialize(&context_, resources_);
        Frame([&] { gui_->draw(&context_); });
    }
    ~GuiScreens()
    {
        if (ready_) {
            gui_->release(&context_, resources_);
            resources_.cleanup(&context_);
            gui_.reset();
            kr_context_destroy(&context_);
        }
        kr_platform_install_objects(nullptr);
    }
    bool ready() const { return ready_; }
    kr_context* context() { return &context_; }
    ResourceManager& resources() { return resources_; }
    PlayerGUI& gui() { return *gui_; }
    GraphicsContextDirectX& graphics() { return *static_cast<GraphicsContextDirectX*>(context_.graphics_context); }

    // One frame: a cleared target, then the draws.
    void Frame(const std::function<void()>& draw)
    {
        graphics().BeginFrame(true);
        draw();
        graphics().Display();
    }
    // The GUI's part of a step, in the Player's order.
    void DrawGui()
    {
        gui_->update(0.0);
        gui_->draw(&context_);
        gui_->drawCursor(&context_);
    }

private:
    Window window_;
    PlatformPlayerWindow player_window_{&window_, 0};
    ScreenObjects objects_;
    kr_args args_{};
    kr_context context_{};
    ResourceManager resources_;
    std::unique_ptr<PlayerGUI> gui_;
    bool ready_ = false;
};

void BM_LoaderFrame(benchmark::State& state)
{
    GuiScreens screens;
    if (!screens.ready()) {
        state.SkipWithError("platform context did not start");
        return;
    }
    Loader loader;
    loader.initialize(screens.context(), screens.resources());
    loader.activate();
    loader.setProgress(45, "Connecting to the game server");
    for (auto _ : state)
        screens.Frame([&] { loader.draw(screens.context()); });
    loader.release(screens.context(), screens.resources());
}
BENCHMARK(BM_LoaderFrame)->Unit(benchmark::kMillisecond);

void BM_ErrorModalFrame(benchmark::State& state)
{
    GuiScreens screens;
    if (!screens.ready()) {
        state.SkipWithError("platform context did not start");
        return;
    }
    PlayerGUI& gui = screens.gui();
    TextBlock title(3);
    title.add(TextSpan("Connection problem", gui.fontBlack21(), 0xffffffff, 0, -1));
    TextBlock text(3);
    text.add(TextSpan("Connection problem. Please check your Internet connection.", gui.fontLight16(), 0xffffffff, 0,
                      -1));
    gui.showModalMessage(screens.context(), title, text, 2, 1, {}, "");
    screens.Frame([&] { screens.DrawGui(); });  // the column settles once its parts are measured
    for (auto _ : state)
        screens.Frame([&] { screens.DrawGui(); });
}
BENCHMARK(BM_ErrorModalFrame)->Unit(benchmark::kMillisecond);

// The notices over the last video picture (stretched again, as in a step without a new one).
void BM_NoticesOverVideoFrame(benchmark::State& state)
{
    GuiScreens screens;
    if (!screens.ready()) {
        state.SkipWithError("platform context did not start");
        return;
    }
    PlayerGUI& gui = screens.gui();
    kr_context* context = screens.context();
    GraphicsContextDirectX& graphics = screens.graphics();
    gui.notify(context, "Press Ctrl + Shift + K to open the virtual keyboard", 0);
    gui.notify(context, "The server will restart in 5 minutes. Save your game.", 2);
    gui.stateNotifications().find(StateNotifications::kNetworkQuality)->setShown(true);
    gui.stateNotifications().find(StateNotifications::kPerformance)->setShown(true);
    for (int i = 0; i < 10; ++i)  // the strips slide in within an eighth of a second
        gui.update(0.05);
    graphics.stream_video_data(nullptr, 0);
    screens.Frame([&] { graphics.draw_video(nullptr); });
    for (auto _ : state)
        screens.Frame([&] {
            graphics.draw_video_surface();
            screens.DrawGui();
        });
}
BENCHMARK(BM_NoticesOverVideoFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
