// Presenting one decoded 1080p picture into a 1280 x 720 back buffer with GUI quads and text on
// top, on the CPU device: the software upload (one conversion into the video surface), the
// stretch into the back buffer, the batched GUI and the present; and the redraw of the last
// picture in a step without a new one.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "client/video/rendering/graphics_context_directx.h"
#include "client/video/decoding/abstract_video_decoder.h"
#include "client/video/decoding/video_decoder_factory.h"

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

}  // namespace

BENCHMARK_MAIN();
