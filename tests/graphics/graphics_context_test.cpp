// The Direct3D 9 graphics context on the CPU device: surface pixels, window sizes, lost devices
// and the reset hand-over with a decode thread.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "client/video/rendering/abstract_surface.h"
#include "graphics_fakes.h"
#include "log_capture.h"
#include "poll_until.h"

namespace {

using namespace std::chrono_literals;

using GraphicsContextTest = GraphicsContextFixture;

TEST_F(GraphicsContextTest, SurfacePixelsShowTheSameColourWhicheverTextureFormatHoldsThem)
{
    using d3d9::D3DFMT_A8;
    using d3d9::D3DFMT_A8B8G8R8;
    using d3d9::D3DFMT_A8R8G8B8;
    // pixel holds bytes in memory order, shown is 0xRRGGBB. D3DFMT_A8R8G8B8 lies in memory as B,
    // G, R, A, so the RGBA bytes 11 22 33 ff need red and blue exchanged on an adapter without
    // D3DFMT_A8B8G8R8, or the window would show 0x332211. In the last case white at alpha 0x80
    // over black gives 0x80 in each channel.
    struct Case {
        std::vector<d3d9::D3DFORMAT> adapter_formats;
        int format;
        std::vector<uint8_t> pixel;
        uint32_t color;
        uint32_t shown;
    } cases[] = {
        {{D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_A8}, CSF_RGBA, {0x11, 0x22, 0x33, 0xff}, 0xffffffff, 0x112233},
        {{D3DFMT_A8R8G8B8, D3DFMT_A8}, CSF_RGBA, {0x11, 0x22, 0x33, 0xff}, 0xffffffff, 0x112233},
        {{D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8}, CSF_BGRA, {0x33, 0x22, 0x11, 0xff}, 0xffffffff, 0x112233},
        {{D3DFMT_A8B8G8R8}, CSF_BGRA, {0x33, 0x22, 0x11, 0xff}, 0xffffffff, 0x112233},
        // Alpha-only pixels are white with that alpha, tinted by the colour.
        {{D3DFMT_A8}, CSF_A8, {0xff}, 0xff00ff00, 0x00ff00},
        {{D3DFMT_A8R8G8B8}, CSF_A8, {0xff}, 0xff00ff00, 0x00ff00},
        {{D3DFMT_A8B8G8R8}, CSF_A8, {0x80}, 0xffffffff, 0x808080},
    };
    // The texture format depends on what the adapter offers, so each case starts a new context on
    // its own adapter profile.
    for (const Case& c : cases) {
        d3d9::AdapterProfile adapter;
        adapter.texture_formats = c.adapter_formats;
        Start(false, adapter);
        auto surface = context->CreateSurface();
        surface->LoadFromBuffer(c.pixel.data(), 1, 1, c.format);
        // One texel is stretched over 16 x 16 pixels; the check at (8, 8) is well inside, away
        // from the edges.
        ASSERT_TRUE(Frame([&] {
            context->SetColor(c.color);
            surface->DrawRect(0, 0, 16, 16, 0, 0, 1, 1);
        }));
        EXPECT_EQ(c.shown, window.rgb(8, 8)) << "format " << c.format << " on " << c.adapter_formats.size();
        // The surface goes before the context that made it, as it does in the single-case tests,
        // where the local dies before the fixture is torn down.
        surface.reset();
        Stop();
    }
}

TEST_F(GraphicsContextTest, PlanarPicturesAreNoSurfaceFormat)
{
    Start(false);
    auto surface = context->CreateSurface();
    // 2 x 2 pixels at four bytes each are 16 bytes, so even a loader that took the format for a
    // packed one would stay within the array.
    const uint8_t pixels[16] = {};
    LogCapture log;
    EXPECT_THROW(surface->LoadFromBuffer(pixels, 2, 2, CSF_YUV420), std::logic_error);
    log.flush();
    EXPECT_FALSE(log.matching("Invalid colorspace format: 5").empty());
}

TEST_F(GraphicsContextTest, SurfaceDeletedInTheMiddleOfAFrameIsDrawnBeforeItGoes)
{
    Start(false);
    auto surface = context->CreateSurface();
    const uint8_t red[4] = {0xff, 0, 0, 0xff};
    surface->LoadFromBuffer(red, 1, 1, CSF_RGBA);
    ASSERT_TRUE(Frame([&] {
        surface->DrawRect(0, 0, 16, 16, 0, 0, 1, 1);
        // The rectangle may still be waiting to be drawn at this point. Destroying the surface has
        // to draw it first, or the red square would be missing or use a texture that is gone.
        surface.reset();
        // Drawn in the default white: red here would mean that the deleted surface's texture still
        // affects later rectangles.
        context->FillRect(20, 0, 8, 8);
    }));
    EXPECT_EQ(0xff0000u, window.rgb(8, 8));
    EXPECT_EQ(0xffffffu, window.rgb(24, 4));
}

TEST_F(GraphicsContextTest, SurfaceWithoutPixelsShowsNothing)
{
    d3d9::AdapterProfile point_sampling;  // a texel index from such coordinates would be any texel
    point_sampling.caps.StretchRectFilterCaps = d3d9::D3DPTFILTERCAPS_MINFPOINT | d3d9::D3DPTFILTERCAPS_MAGFPOINT;
    Start(false, point_sampling);
    auto loaded = context->CreateSurface();
    auto empty = context->CreateSurface();
    const uint8_t red[4] = {0xff, 0, 0, 0xff};
    loaded->LoadFromBuffer(red, 1, 1, CSF_RGBA);
    // The red surface is drawn first so that its texture is the one left bound; if the empty
    // surface sampled it, (20, 4) would turn red instead of staying black.
    ASSERT_TRUE(Frame([&] {
        loaded->DrawRect(0, 0, 8, 8, 0, 0, 1, 1);
        // Its texture coordinates divide by a size of 0; the previous texture stays bound.
        empty->DrawRect(16, 0, 8, 8, 0, 0, 1, 1);
    }));
    EXPECT_EQ(0xff0000u, window.rgb(4, 4));
    EXPECT_EQ(0x000000u, window.rgb(20, 4));
}

TEST_F(GraphicsContextTest, EmptyWindowGivesAOnePixelBackBuffer)
{
    window.resize(0, 0);
    Start(false);
    ASSERT_TRUE(Frame([&] { context->FillRect(0, 0, 10, 10); }));  // nothing to cover, nothing drawn
    // The window's width and height are those of the last presented frame, so 1 x 1 shows that a
    // picture was presented despite the empty client area.
    EXPECT_EQ(1, window.width);
    EXPECT_EQ(1, window.height);
    window.resize(40, 30);
    // The new size is taken up by an ordinary frame, without a new Start; the window and GetSize
    // must then agree with it.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(40, window.width);
    int width = 0, height = 0;
    context->GetSize(&width, &height);
    EXPECT_EQ(30, height);
}

// A hidden or minimised window: the frames meanwhile are neither drawn nor presented; the first
// one it can show again is both.
TEST_F(GraphicsContextTest, AFrameTheWindowCannotShowIsNeitherDrawnNorPresented)
{
    Start(false);
    const auto red_square = [&] {
        context->SetColor(0xffff0000);
        context->FillRect(0, 0, 8, 8);
    };
    // Frame still answers true while the window is hidden: a skipped frame is no error for the
    // caller.
    window.visible = false;
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(Frame(red_square));
    EXPECT_EQ(window.frames, 0);
    EXPECT_EQ(context->device()->draw_calls(), 0);

    window.visible = true;
    ASSERT_TRUE(Frame(red_square));
    // One, not four: the skipped frames are dropped, not presented late.
    EXPECT_EQ(window.frames, 1);
    EXPECT_GT(context->device()->draw_calls(), 0);
    EXPECT_EQ(0xff0000u, window.rgb(4, 4));
}

TEST_F(GraphicsContextTest, FiveDeviceLossesInARowEndHardwareDecoding)
{
    decoders->hardware_available = false;
    Start(true);
    LogCapture log;
    // One loss takes two frames. The first meets it, fails and leaves the context not ready; the
    // second resets the device as it starts and succeeds.
    auto lose_device = [&] {
        context->device()->InjectDeviceLoss();
        EXPECT_FALSE(Frame());
        EXPECT_FALSE(context->IsReady());
        EXPECT_TRUE(Frame()) << "the reset at the next frame start succeeds";
    };
    // Four losses, then a frame whose picture ends the surface rebuild and proves the device.
    for (int i = 0; i < 4; ++i)
        lose_device();
    ASSERT_TRUE(context->stream_video_data(nullptr, 0));
    ASSERT_TRUE(Frame([&] { context->draw_video(nullptr); }));
    ASSERT_TRUE(Frame());
    // Without this return to zero the next loss would count as the fifth.
    EXPECT_EQ(0u, context->lost_device_counter());
    // Eight losses by now, but only four since the counter was cleared, so hardware decoding must
    // still be available; the ninth is the fifth in a row and ends it.
    for (int i = 0; i < 4; ++i)
        lose_device();
    EXPECT_TRUE(context->hardware_decoding_available());
    lose_device();
    EXPECT_FALSE(context->hardware_decoding_available());
    log.flush();
    // Exactly one message for nine losses: it belongs to the switch, not to each loss.
    EXPECT_EQ(1u, log.matching("Device lost is consistent, must switch to software decoder").size());
    EXPECT_FALSE(log.matching("Creating decoder: VideoDecoderH264(Software)").empty());
}

// The decode thread of the client: feeds access units while the player thread runs its frames.
class DecodeThread {
public:
    explicit DecodeThread(GraphicsContextDirectX& context) : context_(context)
    {
        // Set before the thread starts, so the context counts on a decode thread as soon as the
        // constructor returns, even if the thread has not run yet.
        context_.set_decoding_active(true);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (context_.stream_video_data(nullptr, 0))
                    ++pictures;
                std::this_thread::sleep_for(1ms);
            }
            // Cleared by the thread itself after its last stream call; clearing it from outside
            // could let the player thread take the decoder while a decode is still running.
            context_.set_decoding_active(false);
        });
    }
    // Waits for a decode in progress to end. The thread uses the context by reference, so this
    // object must be destroyed before the context is stopped.
    ~DecodeThread()
    {
        stop_ = true;
        thread_.join();
    }
    // Atomic because the decode thread counts while the test thread reads.
    std::atomic<int> pictures{0};

private:
    GraphicsContextDirectX& context_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(GraphicsContextTest, DeviceResetHandsTheDecoderOverAndDecodingGoesOn)
{
    Start(false);
    DecodeThread decode(*context);
    // The result of Frame is ignored, since frames around a device loss are expected to fail.
    auto frame = [&] { Frame([&] { context->draw_video(nullptr); }); };
    ASSERT_TRUE(kr_test::poll_until([&] { return decode.pictures > 0; }, frame));
    const int decoders_before = decoders->software_made;

    context->device()->InjectDeviceLoss();
    frame();
    ASSERT_TRUE(kr_test::poll_until([&] { return context->IsReady(); }, frame));
    EXPECT_EQ(decoders_before + 1, decoders->software_made) << "the reset rebuilt the decoder";
    const int pictures_after_reset = decode.pictures;
    // Asks for at least three more pictures, so a single decode already under way when the count
    // was read isn't enough.
    EXPECT_TRUE(kr_test::poll_until([&] { return decode.pictures > pictures_after_reset + 2; }, frame));
}

// Whatever the player thread asked for while the decoder was busy (nothing, or a synchronous
// rebuild whose wait ended at its bound and left its flag set), a device loss deletes the decoder
// only once the decode thread has left it.
TEST_F(GraphicsContextTest, ResetWaitsBoundedlyForABusyDecoderAndNeverDeletesItUnderTheDecodeThread)
{
    const struct {
        const char* name;
        bool reinitialize_first;
    } cases[] = {{"device loss alone", false}, {"device loss after a synchronous reinitialize", true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new factory for each case, so that the destroyed count starts at 0; Start must come
        // after it and after the hook below is set.
        decoders = std::make_shared<ScriptedDecoderFactory>();
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        decoders->on_software = [&](ScriptedDecoder& decoder) {
            decoder.on_decode = [&] {
                inside = true;
                // Holds the decoder until release is set. The bound of 10 s outlasts the 5 s
                // allowed for the failing frame, and it lets the thread be joined if an assertion
                // leaves the test before release is set.
                kr_test::poll_until([&] { return release.load(); }, {}, 10s);
                inside = false;
            };
        };
        Start(false);
        {
            DecodeThread decode(*context);
            // From here on the decode thread is known to be inside the decoder; without this wait
            // the loss could come between two decodes and prove nothing.
            ASSERT_TRUE(kr_test::poll_until([&] { return inside.load(); }));

            if (test.reinitialize_first) {
                // Returns when its wait runs out, with the request still open, so the loss below
                // meets a rebuild that is already pending.
                context->reinitialize(true);
                EXPECT_EQ(0, decoders->destroyed) << "the rebuild waits while the decoder is in use";
            }
            context->device()->InjectDeviceLoss();
            const auto started = std::chrono::steady_clock::now();
            EXPECT_FALSE(Frame());
            EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "SetNeedReset is bounded";
            for (int i = 0; i < 3; ++i)
                EXPECT_FALSE(context->BeginFrame(true)) << "the reset waits while the decoder is in use";
            EXPECT_EQ(0, decoders->destroyed);

            // The hook also runs for the decoder built next, but with release set it returns at
            // once.
            release = true;
            EXPECT_TRUE(kr_test::poll_until([&] { return context->IsReady(); }, [&] { Frame(); }));
            // Exactly one even after the earlier reinitialize: the open request and the device
            // reset share a single rebuild.
            EXPECT_EQ(1, decoders->destroyed);
        }
        Stop();
    }
}

TEST_F(GraphicsContextTest, DecoderResetOfTheDecodeThreadIsBoundedAndDoneByTheNextFrame)
{
    Start(false);
    // Here the test thread plays both roles, decode thread and player thread, so nothing answers
    // the reset request until it calls BeginFrame itself.
    ASSERT_TRUE(context->stream_video_data(nullptr, 0));
    ScriptedDecoder* first = decoders->last_software;

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(context->reset_decoder(true)) << "nobody runs frames: the wait ends at its bound, unanswered";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Read before the refused call, so that an equal count afterwards proves the old decoder was
    // not entered.
    const int decodes = first->decodes;
    EXPECT_FALSE(context->stream_video_data(nullptr, 0)) << "the old decoder is not touched";
    EXPECT_EQ(decodes, first->decodes);

    // Carries out the rebuild that timed out above. The pointer in first may dangle from here on
    // and must not be read again.
    context->BeginFrame(false);
    EXPECT_EQ(2, decoders->software_made);
    EXPECT_TRUE(context->stream_video_data(nullptr, 0));
}

TEST_F(GraphicsContextTest, DecoderResetAnswersTrueOnceThePlayerThreadHasRebuiltTheDecoder)
{
    Start(false);
    std::atomic<bool> stop{false};
    std::thread player([&] {
        while (!stop) {
            context->BeginFrame(false);
            std::this_thread::sleep_for(1ms);
        }
    });
    // Repeated because one attempt may run out of time if the player thread is scheduled late.
    EXPECT_TRUE(kr_test::poll_until([&] { return context->reset_decoder(true); }))
        << "a player thread that runs its frames answers within the bound";
    stop = true;
    // The checks above are EXPECTs, so this join is always reached; destroying a joinable
    // std::thread would end the whole test program.
    player.join();
    // A lower bound, since a repeated attempt may cause further rebuilds beyond the first decoder
    // and its one replacement.
    EXPECT_GE(decoders->software_made, 2);
}

}  // namespace

namespace {

TEST(GraphicsContextOnLinux, HasNoHardwareDecodingLibraryAndDecodesInSoftware)
{
    // Starts before the context is built, so messages from its constructor and from Initialize are
    // both caught.
    LogCapture log;
    TestWindow window{32, 32};
    GraphicsPlatform platform;  // the real platform layers
    GraphicsContextDirectX context(&window, false, std::move(platform));
    ASSERT_TRUE(context.Initialize());
    EXPECT_FALSE(context.hardware_decoding_available());
    // The device counts as lost although Initialize succeeded, so a caller must not take this
    // answer for a failed start.
    EXPECT_TRUE(context.is_device_lost()) << "no hardware pictures without the library";
    context.Shutdown();
    log.flush();
    EXPECT_FALSE(log.matching("Library dxva2.dll hasn't been found. Using software video decoder.").empty());
    EXPECT_FALSE(log.matching("Creating decoder: VideoDecoderH264(Software)").empty());
}

}  // namespace
