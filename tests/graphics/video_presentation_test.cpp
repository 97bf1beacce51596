// Video decoder choice and presentation: the fit rules, the switching decoder's machine, decoder
// exceptions, the decode thread's answer to a pending reset and the software picture upload.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "graphics_fakes.h"
#include "log_capture.h"
#include "poll_until.h"

namespace {

using namespace std::chrono_literals;

TEST(VideoFit, PictureIsFittedWhenLargerOrWideAndCentredOtherwiseAtItsOwnSize)
{
    struct Case {
        uint32_t picture_width, picture_height;
        int client_width, client_height;
        d3d9::RECT expected;
    } cases[] = {
        {1920, 1080, 1280, 720, {0, 0, 1280, 720}},       // larger than the window
        {1920, 1080, 2560, 1440, {0, 0, 2560, 1440}},     // 0.5625 lies in the band: scaled up
        {1280, 1024, 2560, 1440, {640, 208, 1920, 1232}}, // 0.8: own size, centred
        {1279, 720, 2560, 1440, {640, 360, 1919, 1080}},  // below 1280 wide: never scaled up
        {1600, 890, 3200, 2000, {0, 110, 3200, 1890}},    // 0.55625 exactly: inside the band
        {1600, 1010, 3200, 2400, {0, 190, 3200, 2210}},   // 0.63125 exactly: inside the band
        {1600, 1011, 3200, 2400, {800, 694, 2400, 1705}}, // just above the band
        {1920, 1200, 1280, 720, {64, 0, 1216, 720}},      // too tall once fitted: fitted by height
    };
    for (const Case& c : cases) {
        const d3d9::RECT r = FitVideoRect(c.picture_width, c.picture_height, c.client_width, c.client_height);
        EXPECT_EQ(c.expected.left, r.left) << c.picture_width << "x" << c.picture_height;
        EXPECT_EQ(c.expected.top, r.top) << c.picture_width << "x" << c.picture_height;
        EXPECT_EQ(c.expected.right, r.right) << c.picture_width << "x" << c.picture_height;
        EXPECT_EQ(c.expected.bottom, r.bottom) << c.picture_width << "x" << c.picture_height;
    }
}

class VideoPathTest : public GraphicsContextFixture {
protected:
    void SetUp() override { window.resize(320, 180); }
    int CurrentType() const { return context->decoder()->type(); }
};

TEST_F(VideoPathTest, FirstPlanarPictureTriesHardwareOnTheSameAccessUnitAndKeepsItWhenItDecodes)
{
    decoders->software_picture = std::make_shared<TestPicture>(1920, 1080, CSF_YUV420);
    Start(true);
    EXPECT_TRUE(context->stream_video_data(nullptr, 0));
    EXPECT_EQ(KR_DECODER_DXVA2, CurrentType());
    EXPECT_EQ(1920, decoders->hardware_width);
    EXPECT_EQ(1, decoders->destroyed) << "the software decoder went";
}

TEST_F(VideoPathTest, HardwareIsTriedOncePerStreamSizeAndNeverForOtherFormats)
{
    struct Case {
        int format;
        bool hardware_decodes;
        int hardware_tries_after_three_units;
    } cases[] = {
        {CSF_YUV422, true, 0},
        {CSF_YUV420, false, 1},
    };
    for (const Case& c : cases) {
        decoders = std::make_shared<ScriptedDecoderFactory>();
        decoders->software_picture = std::make_shared<TestPicture>(640, 360, c.format);
        decoders->on_hardware = [&](ScriptedDecoder& d) { d.result = c.hardware_decodes ? 1 : -1; };
        Start(true);
        context->stream_video_data(nullptr, 0);
        context->stream_video_data(nullptr, 0);
        context->stream_video_data(nullptr, 0);
        EXPECT_EQ(c.hardware_tries_after_three_units, decoders->hardware_made) << c.format;
        EXPECT_EQ(KR_DECODER_SOFTWARE, CurrentType());
        if (c.format == CSF_YUV420) {
            // A new size from the software decoder starts the choice again.
            decoders->last_software->show(std::make_shared<TestPicture>(1280, 720, CSF_YUV420));
            context->stream_video_data(nullptr, 0);
            EXPECT_EQ(2, decoders->hardware_made);
        }
        Stop();
    }
}

TEST_F(VideoPathTest, DeviceLostAtTheSwitchStartsAgainWithoutADecoder)
{
    decoders->software_picture = std::make_shared<TestPicture>(640, 360, CSF_YUV420);
    Start(true);
    context->device()->InjectDeviceLoss();
    LogCapture log;
    EXPECT_FALSE(context->stream_video_data(nullptr, 0));
    EXPECT_EQ(KR_DECODER_NONE, CurrentType());
    EXPECT_EQ(2, decoders->destroyed) << "the hardware and the software decoder";
    context->stream_video_data(nullptr, 0);
    EXPECT_EQ(2, decoders->software_made);
    log.flush();
    EXPECT_FALSE(log.matching("Device lost. Decoding failed. Device must be reset.").empty());
}

TEST_F(VideoPathTest, FailingFirstSoftwareUnitIsLoggedOnlyUntilTheChoiceIsMade)
{
    decoders->software_picture = std::make_shared<TestPicture>(640, 360, CSF_YUV420);
    decoders->hardware_available = false;
    Start(true);
    LogCapture log;
    decoders->on_software = [](ScriptedDecoder& d) { d.result = -1; };
    // The first decoder was made at start-up; the switching decoder makes its own on the first unit.
    EXPECT_FALSE(context->stream_video_data(nullptr, 0));
    decoders->last_software->result = 1;
    EXPECT_TRUE(context->stream_video_data(nullptr, 0));
    decoders->last_software->result = -1;
    EXPECT_FALSE(context->stream_video_data(nullptr, 0));
    log.flush();
    EXPECT_EQ(1u, log.matching("Software decoder failed to decode(first frame).").size());
}

// Runs the player thread's frame starts while the test feeds access units as the decode thread.
class PlayerFrames {
public:
    explicit PlayerFrames(GraphicsContextDirectX& context)
        : thread_([this, &context] {
              while (!stop_) {
                  context.BeginFrame(false);
                  std::this_thread::sleep_for(1ms);
              }
          })
    {
    }
    ~PlayerFrames()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(VideoPathTest, TwoDecoderExceptionsInARowMakeTheNextDecoderSoftwareOnly)
{
    struct Case {
        int throwing_decoders;  // the first ones made throw on every unit
        const char* next_decoder;
    } cases[] = {
        {1, "Creating decoder: VideoDecoderCommon"},
        {2, "Creating decoder: VideoDecoderH264(Software)"},
    };
    for (const Case& c : cases) {
        decoders = std::make_shared<ScriptedDecoderFactory>();
        decoders->software_picture = std::make_shared<TestPicture>(640, 360, CSF_YUV422);
        int made = 0;
        decoders->on_software = [&](ScriptedDecoder& d) { d.throws = ++made <= c.throwing_decoders; };
        Start(true);
        LogCapture log;
        {
            PlayerFrames frames(*context);
            // The unit is retried once on the rebuilt decoder, then dropped: a decoder that always
            // throws cannot hold the decode thread.
            const bool decoded = context->stream_video_data(nullptr, 0);
            EXPECT_EQ(c.throwing_decoders == 1, decoded);
            if (c.throwing_decoders == 1)
                context->reinitialize(false);  // any later rebuild shows whether software was forced
        }
        log.flush();
        EXPECT_FALSE(log.matching(c.next_decoder).empty()) << c.throwing_decoders;
        EXPECT_EQ(size_t(c.throwing_decoders), log.matching("Unknown exception. Reinitialize decoder").size());
        Stop();
    }
}

// A decode thread that runs but is between access units holds nothing up: the reset is done at
// the next frame, and units that come while it is pending are dropped undecoded.
TEST_F(VideoPathTest, PendingResetDropsTheUnitsUntilTheNextFrameRebuildsTheDecoder)
{
    decoders->software_picture = std::make_shared<TestPicture>(64, 36, CSF_YUV420);
    Start(false);
    context->set_decoding_active(true);
    ASSERT_TRUE(context->stream_video_data(nullptr, 0));
    ScriptedDecoder* decoder = decoders->last_software;

    context->device()->InjectDeviceLoss();
    ASSERT_TRUE(context->BeginFrame(true));
    EXPECT_FALSE(context->Display());
    EXPECT_FALSE(context->IsReady());
    const int decodes = decoder->decodes;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(context->stream_video_data(nullptr, 0));
    EXPECT_EQ(decodes, decoder->decodes);
    EXPECT_FALSE(context->draw_video(nullptr));
    EXPECT_TRUE(context->BeginFrame(true));
    context->Display();
    EXPECT_EQ(2, decoders->software_made);
    EXPECT_TRUE(context->stream_video_data(nullptr, 0)) << "the rebuilt decoder decodes";
    context->set_decoding_active(false);
}

// The player thread's reset of the graphics (a new stream starts) may come while the decode
// thread is inside the decoder with the stream's first access unit: the decoder must outlive
// that call.
TEST_F(VideoPathTest, ARebuildOnThePlayerThreadWaitsUntilTheDecoderIsLeft)
{
    decoders->software_picture = std::make_shared<TestPicture>(64, 36, CSF_YUV420);
    decoders->hardware_available = false;
    Start(false);
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool leave = false;
    decoders->on_software = [&](ScriptedDecoder& decoder) {
        decoder.on_decode = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait_for(lock, 10s, [&] { return leave; });
        };
    };
    context->reinitialize(true);  // a decoder that holds its first access unit
    std::thread decode_thread([&] { context->stream_video_data(nullptr, 0); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return inside; }));
    }
    decoders->on_software = {};
    const int destroyed_before = decoders->destroyed;

    context->reinitialize(true);
    EXPECT_EQ(decoders->destroyed, destroyed_before) << "the decoder in use was not deleted";
    EXPECT_FALSE(context->stream_video_data(nullptr, 0)) << "no unit enters the decoder while its rebuild is pending";
    {
        std::lock_guard<std::mutex> lock(mutex);
        leave = true;
        changed.notify_all();
    }
    decode_thread.join();
    ASSERT_TRUE(context->BeginFrame(true));
    context->Display();
    EXPECT_EQ(decoders->destroyed, destroyed_before + 1) << "the next frame did the rebuild";
    EXPECT_TRUE(context->stream_video_data(nullptr, 0)) << "the rebuilt decoder decodes";
}

TEST_F(VideoPathTest, EachPictureIsReadWithItsOwnLineSizes)
{
    // The first picture has padded rows, the second none; reading the second with the first's
    // line sizes would run past its planes.
    auto padded = std::make_shared<TestPicture>(64, 36, CSF_YUV420, 64);
    auto tight = std::make_shared<TestPicture>(64, 36, CSF_YUV420);
    std::fill(tight->planes[0].begin(), tight->planes[0].end(), 235);
    decoders->software_picture = padded;
    window.resize(64, 36);
    Start(false);
    ASSERT_TRUE(context->stream_video_data(nullptr, 0));
    kr_video_draw_info info{};
    ASSERT_TRUE(context->BeginFrame(true));
    EXPECT_TRUE(context->draw_video(&info));
    context->Display();
    EXPECT_EQ(64, info.width);
    EXPECT_EQ(KR_DECODER_SOFTWARE, info.decoder_type);
    EXPECT_EQ(77, info.decoder_profile);
    EXPECT_EQ(0x808080u, window.rgb(32, 18) & 0xf0f0f0u);

    decoders->last_software->show(tight);
    ASSERT_TRUE(context->stream_video_data(nullptr, 0));
    ASSERT_TRUE(context->BeginFrame(true));
    EXPECT_TRUE(context->draw_video(nullptr)) << "a null record still takes and draws the picture";
    context->Display();
    EXPECT_EQ(0xffffffu, window.rgb(32, 18));
}

TEST_F(VideoPathTest, PictureDrawnAgainAfterAResizeFillsItsNewPlace)
{
    // Left half white, right half black, larger than the first window: scaled down to fit it.
    auto picture = std::make_shared<TestPicture>(128, 72, CSF_YUV420);
    for (int row = 0; row < 72; ++row)
        for (int column = 0; column < 128; ++column)
            picture->planes[0][size_t(row) * 128 + size_t(column)] = column < 64 ? 235 : 16;
    decoders->software_picture = picture;
    window.resize(64, 36);
    Start(false);
    ASSERT_TRUE(context->stream_video_data(nullptr, 0));
    ASSERT_TRUE(context->BeginFrame(true));
    ASSERT_TRUE(context->draw_video(nullptr));
    ASSERT_TRUE(context->Display());
    EXPECT_EQ(0xffffffu, window.rgb(10, 18));
    EXPECT_EQ(0x000000u, window.rgb(54, 18));

    // Grown to the picture's own size: the last picture is drawn again at its new place (scaled
    // up, so its edge is soft), and the next one at its own size.
    window.resize(128, 72);
    for (const bool new_picture : {false, true}) {
        if (new_picture) {
            ASSERT_TRUE(context->stream_video_data(nullptr, 0));
        }
        ASSERT_TRUE(context->BeginFrame(true));
        if (new_picture)
            ASSERT_TRUE(context->draw_video(nullptr));
        else
            context->draw_video_surface();
        ASSERT_TRUE(context->Display());
        ASSERT_EQ(128, window.width);
        const int edge_margin = new_picture ? 1 : 8;
        for (const int row : {1, 36, 70}) {
            EXPECT_EQ(0xffffffu, window.rgb(2, row)) << new_picture << " row " << row;
            EXPECT_EQ(0xffffffu, window.rgb(63 - edge_margin, row)) << new_picture << " row " << row;
            EXPECT_EQ(0x000000u, window.rgb(64 + edge_margin, row)) << new_picture << " row " << row;
            EXPECT_EQ(0x000000u, window.rgb(125, row)) << new_picture << " row " << row;
        }
    }
}

}  // namespace

namespace {

TEST(VideoSurfaceFormat, PictureLooksTheSameWhicheverSurfaceFormatTheDeviceStretches)
{
    using d3d9::D3DFMT_NV12;
    using d3d9::D3DFMT_X8R8G8B8;
    using d3d9::D3DFMT_YUY2;
    using d3d9::D3DFMT_YV12;
    struct Case {
        std::vector<d3d9::D3DFORMAT> stretch_sources;
        const char* log_line;
    } cases[] = {
        {{D3DFMT_X8R8G8B8, D3DFMT_YUY2, D3DFMT_NV12, D3DFMT_YV12}, "Format D3DFMT_YV12 source supported!"},
        {{D3DFMT_X8R8G8B8, D3DFMT_YUY2, D3DFMT_NV12}, "Format D3DFMT_YUY2 source supported!"},
        {{D3DFMT_X8R8G8B8, D3DFMT_NV12}, "using D3DFMT_X8R8G8B8 and software scaling!"},
    };
    for (const Case& c : cases) {
        // Left half video white, right half video black, scaled from 128 x 72 to 64 x 36.
        auto picture = std::make_shared<TestPicture>(128, 72, CSF_YUV420);
        for (int row = 0; row < 72; ++row)
            for (int column = 0; column < 128; ++column)
                picture->planes[0][size_t(row) * 128 + size_t(column)] = column < 64 ? 235 : 16;
        auto decoders = std::make_shared<ScriptedDecoderFactory>();
        decoders->software_picture = picture;
        d3d9::AdapterProfile adapter;
        adapter.stretch_sources = c.stretch_sources;
        TestWindow window{64, 36};
        LogCapture log;
        GraphicsContextDirectX context(&window, true, TestPlatform(decoders, false, adapter));
        ASSERT_TRUE(context.Initialize());
        ASSERT_TRUE(context.stream_video_data(nullptr, 0));
        ASSERT_TRUE(context.BeginFrame(true));
        ASSERT_TRUE(context.draw_video(nullptr));
        ASSERT_TRUE(context.Display());
        context.Shutdown();
        log.flush();
        EXPECT_FALSE(log.matching(c.log_line).empty()) << c.log_line;
        EXPECT_EQ(0xffffffu, window.rgb(10, 18)) << c.log_line;
        EXPECT_EQ(0x000000u, window.rgb(54, 18)) << c.log_line;
    }
}

}  // namespace

namespace {

// The picture sizes the parameter sets of successive access units announce (0 x 0: none).
class ScriptedPictureSizes : public StreamPictureSizeReader {
public:
    explicit ScriptedPictureSizes(std::vector<std::pair<int, int>> sizes) : sizes_(std::move(sizes)) {}
    void read(const uint8_t*, uint32_t, int* width, int* height) override
    {
        const auto size = next_ < sizes_.size() ? sizes_[next_++] : std::pair<int, int>{0, 0};
        *width = size.first;
        *height = size.second;
    }

private:
    std::vector<std::pair<int, int>> sizes_;
    size_t next_ = 0;
};

TEST(ResolutionWatch, FirstSizeOfAStreamIsNoChangeAndANewSizeRebuildsTheDecoderOnce)
{
    auto decoders = std::make_shared<ScriptedDecoderFactory>();
    decoders->software_picture = std::make_shared<TestPicture>(64, 36, CSF_YUV420);
    GraphicsPlatform platform = TestPlatform(decoders, false);
    platform.picture_size_reader = std::make_unique<ScriptedPictureSizes>(
        std::vector<std::pair<int, int>>{{1280, 720}, {1280, 720}, {0, 0}, {1920, 1080}, {1920, 1080}});
    TestWindow window{64, 36};
    GraphicsContextDirectX context(&window, true, std::move(platform));
    ASSERT_TRUE(context.Initialize());
    LogCapture log;
    {
        PlayerFrames frames(context);
        for (int unit = 0; unit < 5; ++unit)
            context.stream_video_data(nullptr, 0);
    }
    context.Shutdown();
    log.flush();
    EXPECT_EQ(1u, log.matching("from 1280 x 720 to 1920 x 1080").size());
    EXPECT_EQ(1u, log.matching("Reinitialize, synchronously = 0").size());
    EXPECT_EQ(2, decoders->software_made) << "one rebuild for the new size";
}

}  // namespace
