// The platform functions as a contract: each function's result and what it reaches, run over the
// real Direct3D 9 graphics context on the CPU device with scripted decoders, a scripted audio
// decoder, a recording renderer and a scripted input listener.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "client/audio/decoding/abstract_audio_decoder.h"
#include "client/audio/rendering/abstract_audio_renderer.h"
#include "client/input/listening/abstract_input_listener.h"
#include "client/platform_context/nal_picture_size_reader.h"
#include "client/platform_context/platform_objects.h"
#include "desktop/kr_args.h"
#include "environment_system/environment_system.h"
#include "graphics_fakes.h"
#include "kr_context.h"
#include "log_capture.h"
#include "media_streams.h"

namespace {

// Answers any packet with the bytes a test has put into output. The samples pointer refers to that
// vector, so it holds only while the decoder lives and the vector is unchanged. An empty vector
// gives size 0, which play_audio treats as a failure.
class ScriptedAudioDecoder : public AbstractAudioDecoder {
public:
    int decode(const uint8_t** samples, const uint8_t*, uint32_t) override
    {
        *samples = output.data();
        return int(output.size());
    }
    int getSampleRate() const override { return 48000; }
    std::vector<uint8_t> output;
};

// Kept apart from the renderer because the context destroys the renderer, while the tests still
// read stopped afterwards. The starting volume of -1 differs from both volumes a create can set,
// so a missing setVolume call shows.
struct RendererRecord {
    float volume = -1.0f;
    bool playing = false;
    bool stopped = false;
    std::vector<int> rendered;  // byte counts in order
};

// Holds only a reference, so the record must outlive the renderer and therefore the context that
// owns it.
class RecordingRenderer : public AbstractAudioRenderer {
public:
    explicit RecordingRenderer(RendererRecord& record) : record_(record) {}
    void play() override { record_.playing = true; }
    void stop() override { record_.stopped = true; }
    void render(const uint8_t*, int size) override { record_.rendered.push_back(size); }
    void setVolume(float volume) override { record_.volume = volume; }
    void setChannels(int) override {}

private:
    RendererRecord& record_;
};

// A listener whose every capture presses the Escape key; its start may be made to throw as when
// the input system cannot be created.
class ScriptedListener : public AbstractInputListener {
public:
    // Used both as the key code to press and as the index into key_states when a test reads the
    // snapshot.
    static constexpr uint32_t kEscape = 1;

    explicit ScriptedListener(bool start_fails) : start_fails_(start_fails) {}
    // Stops here because the overridden shutdown can no longer be reached once the base destructor
    // runs. The check matters for a listener whose start threw: a test expects no "Not started"
    // line in the log for it.
    ~ScriptedListener() override
    {
        if (isStarted())
            stop();
    }
    void recentreCursor() override {}
    uint8_t getLockKeys() override { return 0; }

protected:
    // Throws in the middle of starting, so the listener object exists but never counts as started.
    void initialize() override
    {
        if (start_fails_)
            throw std::runtime_error("Cannot create InputManager");
    }
    void shutdown() override {}
    // The key goes into the listener's own state, so a snapshot shows Escape pressed only if a
    // capture took place for it.
    void capture() override { kr_input_key_press(&inputState(), kEscape, 0); }

private:
    bool start_fails_;
};

// What the platform context is made of in these tests.
class TestPlatformObjects : public PlatformObjects {
public:
    // Ownership goes to the caller; the raw pointer kept here lets a test script the output later.
    // It is valid only until the context destroys the decoder.
    std::unique_ptr<AbstractAudioDecoder> CreateAudioDecoder() override
    {
        auto decoder = std::make_unique<ScriptedAudioDecoder>();
        audio_decoder = decoder.get();
        return decoder;
    }
    // Every renderer made writes into the same record, so a test that creates several contexts has
    // to reset it between them.
    std::unique_ptr<AbstractAudioRenderer> CreateAudioRenderer() override
    {
        return std::make_unique<RecordingRenderer>(renderer);
    }
    // The window and the listener are remembered so that tests can compare them with what was
    // passed to create and what the context holds.
    std::unique_ptr<AbstractInputListener> CreateInputListener(kr_window_handle window) override
    {
        auto created = std::make_unique<ScriptedListener>(listener_start_fails);
        listener_window = window;
        listener = created.get();
        return created;
    }
    // The handle is cast back to the player window it was made from, and the context presents into
    // that window's frames. The flag is recorded to show how the decoder setting was translated.
    std::unique_ptr<GraphicsContextDirectX> CreateGraphicsContext(kr_window_handle window,
                                                                  bool software_only) override
    {
        asked_software_only = software_only;
        return std::make_unique<GraphicsContextDirectX>(static_cast<PlatformPlayerWindow*>(window)->frames,
                                                        software_only, TestPlatform(decoders, true));
    }

    // Shared with each graphics context made here, so a picture set by the fixture is still the
    // one the scripted decoders use later.
    std::shared_ptr<ScriptedDecoderFactory> decoders = std::make_shared<ScriptedDecoderFactory>();
    ScriptedAudioDecoder* audio_decoder = nullptr;
    RendererRecord renderer;
    bool asked_software_only = false;
    // Has to be set before the context is created, because the listener takes the value in its
    // constructor.
    bool listener_start_fails = false;
    ScriptedListener* listener = nullptr;
    kr_window_handle listener_window = nullptr;
};

// The decoder setting belongs to the process and not to a context, so it is put back at the end of
// the scope to keep one test from changing the next. The old value is read in the initialiser
// list, before the body overwrites it.
class ScopedDecoderSetting {
public:
    explicit ScopedDecoderSetting(int value) : previous_(environment_system::get_int(KR_ENV_VIDEO_DECODER))
    {
        environment_system::set_int(KR_ENV_VIDEO_DECODER, value);
    }
    ~ScopedDecoderSetting() { environment_system::set_int(KR_ENV_VIDEO_DECODER, previous_); }

private:
    int previous_;
};

// Owns all that a context refers to. The objects and windows are members and so outlive TearDown,
// which destroys the context while they still exist. Tests call Create themselves because many
// have to change a setting or a flag first.
class PlatformContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 64 by 36 picture is the size that the video test later expects in the draw record.
        objects.decoders->software_picture = std::make_shared<TestPicture>(64, 36, CSF_YUV420);
        kr_platform_install_objects(&objects);
    }
    void TearDown() override
    {
        // The flag avoids a second destroy in tests that already did it. The context goes first,
        // then the installed objects are withdrawn.
        if (created)
            kr_context_destroy(&context);
        kr_platform_install_objects(nullptr);
    }
    int Create(bool multi_instance = false)
    {
        args.multi_instance = multi_instance ? 1 : 0;
        // Set before the call and whatever its result, because a failed create leaves a partial
        // record that destroy still has to clean up.
        created = true;
        return kr_context_create(&context, &args, &player_window_);
    }
    // Usable only after a successful create, since the pointer is dereferenced unchecked.
    GraphicsContextDirectX& graphics() { return *static_cast<GraphicsContextDirectX*>(context.graphics_context); }
    // One turn of the player loop around the draws.
    bool Frame(const std::function<void()>& draw = {})
    {
        // When the frame cannot start, the draw callback is not run and nothing is presented; the
        // caller sees false for both this and a failed present.
        if (!graphics().BeginFrame(true))
            return false;
        if (draw)
            draw();
        return graphics().Display();
    }
    // The file's bytes are a local vector, gone when this returns, so tests use the font after its
    // source buffer has been freed.
    kr_font* Font(int height)
    {
        std::ifstream file(KR_TEST_FONT_PATH, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return kr_context_create_font(&context, bytes.data(), uint32_t(bytes.size()), height, 96, "UTF-8");
    }

    // These 64 by 48 pixels are the client size that the screen size test expects back.
    TestWindow window_{64, 48};
    PlatformPlayerWindow player_window_{&window_, 7};
    TestPlatformObjects objects;
    kr_args args{};
    kr_context context{};
    bool created = false;
};

TEST_F(PlatformContextTest, CreateSetsVolumeAndDecoderChoiceFromTheArgumentsAndTheSetting)
{
    struct Case {
        bool multi_instance;
        int decoder_setting;
        float volume;
        bool software_only;
    };
    // Only setting 2 forces software decoding; 0, 1 and 3 all leave hardware decoding available.
    // Multi-instance affects the volume, 0 instead of 1, and the capture.
    const Case cases[] = {  // multi-instance, KR_VIDEO_DECODER, volume, software decoding only
        {false, 0, 1.0f, false},
        {true, 0, 0.0f, false},
        {false, 2, 1.0f, true},
        {false, 1, 1.0f, false},
        {false, 3, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "multi-instance " << c.multi_instance << ", setting " << c.decoder_setting);
        // Lives for one pass, so each case starts from the original setting and not from that of
        // the case before.
        ScopedDecoderSetting setting(c.decoder_setting);
        // Without a fresh record, the stopped flag of the previous pass would satisfy the check
        // after destroy even if stop were not called.
        objects.renderer = RendererRecord{};
        ASSERT_EQ(KR_CONTEXT_OK, Create(c.multi_instance));
        EXPECT_EQ(c.volume, objects.renderer.volume);
        EXPECT_TRUE(objects.renderer.playing);
        EXPECT_EQ(c.software_only, objects.asked_software_only);
        EXPECT_EQ(!c.software_only, graphics().hardware_decoding_available());
        EXPECT_EQ(&player_window_, context.player_window);
        EXPECT_NE(nullptr, context.audio_decoder);
        EXPECT_NE(nullptr, context.audio_renderer);
        ASSERT_EQ(objects.listener, context.input_listener);
        EXPECT_EQ(&player_window_, objects.listener_window);
        EXPECT_TRUE(objects.listener->isStarted());
        kr_input_state state{};
        kr_context_get_input_state(&context, &state);
        EXPECT_EQ(!c.multi_instance, objects.listener->isCapturing()) << "a second client starts with capture off";

        EXPECT_EQ(KR_CONTEXT_OK, kr_context_destroy(&context));
        // Each pass destroys its own context, so the flag is cleared by hand; the next pass sets
        // it again through Create.
        created = false;
        EXPECT_TRUE(objects.renderer.stopped);
        EXPECT_EQ(nullptr, context.player_window);
        EXPECT_EQ(nullptr, context.audio_decoder);
        EXPECT_EQ(nullptr, context.audio_renderer);
        EXPECT_EQ(nullptr, context.input_listener);
        EXPECT_EQ(nullptr, context.graphics_context);
    }
}

TEST_F(PlatformContextTest, FailedGraphicsInitialisationAnswersFailedAndDestroyTearsThePartialRecordDown)
{
    LogCapture log;
    // Passes everything on to the usual objects except the graphics context, which is null.
    // Creation therefore fails with the audio objects and the listener already in the record.
    struct NoWindow : PlatformObjects {
        explicit NoWindow(TestPlatformObjects& inner) : inner(inner) {}
        std::unique_ptr<AbstractAudioDecoder> CreateAudioDecoder() override { return inner.CreateAudioDecoder(); }
        std::unique_ptr<AbstractAudioRenderer> CreateAudioRenderer() override { return inner.CreateAudioRenderer(); }
        std::unique_ptr<AbstractInputListener> CreateInputListener(kr_window_handle window) override
        {
            return inner.CreateInputListener(window);
        }
        std::unique_ptr<GraphicsContextDirectX> CreateGraphicsContext(kr_window_handle, bool) override
        {
            return nullptr;
        }
        TestPlatformObjects& inner;
    } no_window(objects);
    kr_platform_install_objects(&no_window);

    EXPECT_EQ(KR_CONTEXT_FAILED, Create());
    // Flushed first so that lines still on their way are in the capture before they are counted.
    log.flush();
    EXPECT_EQ(1u, log.matching("GraphicsContextDirectX::Initialize() failed").size());
    EXPECT_NE(nullptr, context.audio_renderer) << "what was created stays for destroy";
    EXPECT_NE(nullptr, context.input_listener);
    // Destroy answers OK for a record without a graphics context and still stops the renderer that
    // was made.
    EXPECT_EQ(KR_CONTEXT_OK, kr_context_destroy(&context));
    created = false;
    EXPECT_TRUE(objects.renderer.stopped);
    EXPECT_EQ(nullptr, context.audio_decoder);
    EXPECT_EQ(nullptr, context.audio_renderer);
}

// Each row: a platform function in one situation and the result it must answer.
TEST_F(PlatformContextTest, EveryFunctionAnswersItsContractResult)
{
    ASSERT_EQ(KR_CONTEXT_OK, Create());
    kr_font* font = Font(13);
    ASSERT_NE(nullptr, font);
    AbstractSurface* surface = kr_context_create_surface(&context);
    ASSERT_NE(nullptr, surface);
    const uint8_t white[4] = {255, 255, 255, 255};
    const char* text = "Retry";
    int width = 0, height = 0;
    kr_font_metrics metrics{};
    kr_video_draw_info info{};
    const uint8_t packet[4] = {1, 2, 3, 4};
    ASSERT_TRUE(Frame());

    // A call is stored as a function so that all rows can be run by one loop, in the listed order,
    // and share the same surface, font and size variables.
    struct Row {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    const Row rows[] = {
        {"check_device on a usable device", [&] { return kr_context_check_device(&context); }, KR_CONTEXT_OK},
        {"get_screen_size", [&] { return kr_context_get_screen_size(&context, &width, &height); }, KR_CONTEXT_OK},
        {"set_color", [&] { return kr_context_set_color(&context, 0xff102030); }, KR_CONTEXT_OK},
        {"set_text_color", [&] { return kr_context_set_text_color(&context, 0xffffffff); }, KR_CONTEXT_OK},
        {"fill_rect", [&] { return kr_context_fill_rect(&context, 0, 0, 4, 4); }, KR_CONTEXT_OK},
        {"update_surface", [&] { return kr_context_update_surface(&context, surface, white, 1, 1, CSF_RGBA); },
         KR_CONTEXT_OK},
        {"update_surface with a format no surface holds",
         [&] { return kr_context_update_surface(&context, surface, white, 1, 1, CSF_YUV420); }, KR_CONTEXT_FAILED},
        {"update_surface with three bytes a pixel",
         [&] { return kr_context_update_surface(&context, surface, white, 1, 1, CSF_RGB24); }, KR_CONTEXT_FAILED},
        {"update_surface without pixels",
         [&] { return kr_context_update_surface(&context, surface, nullptr, 5, 5, CSF_RGBA); }, KR_CONTEXT_OK},
        {"draw_surface", [&] { return kr_context_draw_surface(&context, surface, 0, 0, 2, 2, 0, 0, 1, 1); },
         KR_CONTEXT_OK},
        {"draw_surface_triangle",
         [&] { return kr_context_draw_surface_triangle(&context, surface, 0, 0, 2, 0, 0, 2, 0, 0, 1, 0, 0, 1); },
         KR_CONTEXT_OK},
        {"get_font_metrics takes the font", [&] { return kr_context_get_font_metrics(font, &metrics); },
         KR_CONTEXT_OK},
        {"measure_text", [&] { return kr_context_measure_text(&context, text, -1, font, &width, &height, 0); },
         KR_CONTEXT_OK},
        {"measure_text without a font",
         [&] { return kr_context_measure_text(&context, text, -1, nullptr, &width, &height, 0); },
         KR_CONTEXT_FAILED},
        {"measure_text without a text",
         [&] { return kr_context_measure_text(&context, nullptr, -1, font, &width, &height, 0); },
         KR_CONTEXT_FAILED},
        {"draw_text", [&] { return kr_context_draw_text(&context, text, 5, font, 0, 0); }, KR_CONTEXT_OK},
        {"draw_text without a font", [&] { return kr_context_draw_text(&context, text, 5, nullptr, 0, 0); },
         KR_CONTEXT_FAILED},
        {"draw_text_box", [&] { return kr_context_draw_text_box(&context, text, -1, font, 0, 0, 50, 0, 2); },
         KR_CONTEXT_OK},
        {"draw_text_box without a text",
         [&] { return kr_context_draw_text_box(&context, nullptr, -1, font, 0, 0, 50, 0, 2); }, KR_CONTEXT_FAILED},
        {"draw_video with no picture waiting", [&] { return kr_context_draw_video(&context, &info); },
         KR_CONTEXT_OK},
        {"draw_video_surface", [&] { return kr_context_draw_video_surface(&context); }, KR_CONTEXT_OK},
        {"reset_decoder while no frame does the rebuild", [&] { return kr_context_reset_decoder(&context, false); },
         KR_CONTEXT_FAILED},
        {"play_audio decoding to no samples", [&] { return kr_context_play_audio(&context, packet, 4); },
         KR_CONTEXT_FAILED},
    };
    // The rows run between the start of a frame and its display, so the drawing calls have a frame
    // to draw into.
    ASSERT_TRUE(graphics().BeginFrame(true));
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, row.call()) << row.what;
    ASSERT_TRUE(graphics().Display());

    // Filled by the get_font_metrics row above; a call that wrote nothing would leave zeros, which
    // satisfy this sum too, so the row's result counts as well.
    EXPECT_EQ(metrics.ascent + metrics.descent, metrics.line_height);
    EXPECT_TRUE(objects.renderer.rendered.empty()) << "a packet without samples reaches no renderer";

    EXPECT_EQ(KR_CONTEXT_OK, kr_context_destroy_surface(&context, &surface));
    // Destroy takes the address of the pointer and clears it, so the repeated call gets null and
    // answers OK. The same holds for the font.
    EXPECT_EQ(nullptr, surface);
    EXPECT_EQ(KR_CONTEXT_OK, kr_context_destroy_surface(&context, &surface)) << "a cleared pointer only stays clear";
    EXPECT_EQ(KR_CONTEXT_OK, kr_context_destroy_font(&context, &font));
    EXPECT_EQ(nullptr, font);
    EXPECT_EQ(KR_CONTEXT_OK, kr_context_destroy_font(&context, &font));
}

TEST_F(PlatformContextTest, ScreenSizeIsTheClientSizeAtTheLastFrameStart)
{
    ASSERT_EQ(KR_CONTEXT_OK, Create());
    ASSERT_TRUE(Frame());
    int width = 0, height = 0;
    // Asked outside a frame: the size comes from the start of the last one, so at least one frame
    // has to run before the call.
    EXPECT_EQ(KR_CONTEXT_OK, kr_context_get_screen_size(&context, &width, &height));
    EXPECT_EQ(64, width);
    EXPECT_EQ(48, height);
}

TEST_F(PlatformContextTest, MeasureWrapsOnlyWithWrapFlagOne)
{
    ASSERT_EQ(KR_CONTEXT_OK, Create());
    kr_font* font = Font(13);
    ASSERT_NE(nullptr, font);
    // On one line at this height the text is wider than 80 pixels, which the cases without
    // wrapping rely on.
    const char* text = "Plug in an Ethernet cable instead of WiFi.";
    struct Case {
        int wrap;
        bool wraps;
    };
    for (const Case c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{-1, false}}) {
        // The width goes in as the limit and comes out as the measured width, so it is set to 80
        // anew for every case.
        int width = 80, height = 0;
        ASSERT_EQ(KR_CONTEXT_OK, kr_context_measure_text(&context, text, -1, font, &width, &height, c.wrap));
        kr_font_metrics metrics{};
        kr_context_get_font_metrics(font, &metrics);
        // More than one line height means that the text was broken. Only the value 1 does so; 2
        // and -1 are not taken as true.
        EXPECT_EQ(c.wraps, height > metrics.line_height) << "wrap " << c.wrap;
        EXPECT_EQ(c.wraps, width <= 80) << "wrap " << c.wrap;
    }
    kr_context_destroy_font(&context, &font);
}

TEST_F(PlatformContextTest, CheckDeviceAnswersTwoAndDrawVideoFailsWhileAResetIsPending)
{
    ASSERT_EQ(KR_CONTEXT_OK, Create());
    ASSERT_TRUE(Frame());
    // The order counts here: the loss is injected between frames, the next frame fails and leaves
    // the reset pending, and the frame after that performs it. The checks in between see the
    // pending state.
    graphics().device()->InjectDeviceLoss();
    EXPECT_FALSE(Frame());
    EXPECT_EQ(KR_CONTEXT_RESET_PENDING, kr_context_check_device(&context));
    kr_video_draw_info info{};
    // A marker no real draw would write, so any change to the record can be seen.
    info.width = -7;
    EXPECT_EQ(KR_CONTEXT_FAILED, kr_context_draw_video(&context, &info));
    EXPECT_EQ(-7, info.width) << "nothing is written while a reset is pending";
    EXPECT_TRUE(Frame()) << "the reset at the next frame start succeeds";
    EXPECT_EQ(KR_CONTEXT_OK, kr_context_check_device(&context));
}

TEST_F(PlatformContextTest, DrawVideoFillsTheRecordOnlyWhenAPictureWasWaiting)
{
    // Declared before Create because the decoder choice is made while the context is created.
    ScopedDecoderSetting software_only(2);
    ASSERT_EQ(KR_CONTEXT_OK, Create());
    ASSERT_TRUE(Frame());
    kr_video_draw_info untouched{};
    untouched.width = -3;
    // The call succeeds without a picture but leaves the record alone, so a caller cannot take OK
    // as a sign that the record was filled.
    ASSERT_TRUE(Frame([&] { EXPECT_EQ(KR_CONTEXT_OK, kr_context_draw_video(&context, &untouched)); }));
    EXPECT_EQ(-3, untouched.width) << "no picture was waiting";

    // Decoding is switched on for the hand-over and off again before the draw. The picture decoded
    // in between still waits for the next frame.
    kr_context_set_decoding_active(&context, true);
    // No bytes with size 0 is accepted, and the scripted decoder delivers its picture all the
    // same. The null pointer with size 16 further down is refused.
    EXPECT_EQ(KR_CONTEXT_OK, kr_context_stream_video_data(&context, nullptr, 0));
    kr_context_set_decoding_active(&context, false);
    kr_video_draw_info info{};
    ASSERT_TRUE(Frame([&] { EXPECT_EQ(KR_CONTEXT_OK, kr_context_draw_video(&context, &info)); }));
    // These are the measures of the picture set in SetUp, not the 64 by 48 of the window.
    EXPECT_EQ(64, info.width);
    EXPECT_EQ(36, info.height);
    EXPECT_EQ(KR_DECODER_SOFTWARE, info.decoder_type);
    EXPECT_EQ(77, info.decoder_profile);
    // The record is optional: a null pointer still draws and answers OK.
    ASSERT_TRUE(Frame([&] { EXPECT_EQ(KR_CONTEXT_OK, kr_context_draw_video(&context, nullptr)); }));
    EXPECT_EQ(KR_CONTEXT_FAILED, kr_context_stream_video_data(&context, nullptr, 16))
        << "a size without bytes is refused";
}

TEST_F(PlatformContextTest, PlayAudioHandsTheDecodedSamplesToTheRenderer)
{
    ASSERT_EQ(KR_CONTEXT_OK, Create());
    // Set after Create, since the decoder does not exist before. The bytes themselves do not
    // matter; the renderer records only how many it was given.
    objects.audio_decoder->output.assign(4096, 0);
    const uint8_t packet[8] = {};
    EXPECT_EQ(KR_CONTEXT_OK, kr_context_play_audio(&context, packet, 8));
    // One entry of 4096 shows a single render call with the decoder's size and not the packet's 8
    // bytes.
    EXPECT_EQ(std::vector<int>{4096}, objects.renderer.rendered);
    EXPECT_EQ(KR_CONTEXT_FAILED, kr_context_play_audio(&context, nullptr, 8)) << "no packet";
}

TEST_F(PlatformContextTest, DrawingReachesThePresentedFrame)
{
    ASSERT_EQ(KR_CONTEXT_OK, Create());
    AbstractSurface* surface = kr_context_create_surface(&context);
    // The bytes are in red, green, blue, alpha order, while colours are given as alpha, red,
    // green, blue. Swapped channels would turn this pixel red.
    const uint8_t blue[4] = {0, 0, 255, 255};
    kr_context_update_surface(&context, surface, blue, 1, 1, CSF_RGBA);
    ASSERT_TRUE(Frame([&] {
        kr_context_set_color(&context, 0xff00ff00);
        kr_context_fill_rect(&context, 0, 0, 8, 8);
        kr_context_set_color(&context, 0xffffffff);
        // Stretches the single pixel over x 10 to 17 and y 0 to 7. The point read at (13, 3) lies
        // inside it, and (3, 3) lies inside the green rectangle.
        kr_context_draw_surface(&context, surface, 10, 0, 8, 8, 0, 0, 1, 1);
    }));
    EXPECT_EQ(0x00ff00u, window_.rgb(3, 3));
    EXPECT_EQ(0x0000ffu, window_.rgb(13, 3));
    kr_context_destroy_surface(&context, &surface);
}

TEST_F(PlatformContextTest, InputSnapshotsComeFromTheListener)
{
    ASSERT_EQ(KR_CONTEXT_OK, Create());
    kr_input_state state{};
    kr_context_get_input_state(&context, &state);
    // No test code captures beforehand, so the key can only come from a capture made for this very
    // call.
    EXPECT_EQ(1, state.key_states[ScriptedListener::kEscape]) << "captured in this snapshot";
    kr_input_devices devices{};
    // Starts from a value the listener does not have, so reading 0 proves that the record was
    // overwritten.
    devices.keyboard = 0xab;
    kr_context_get_input_devices(&context, &devices);
    EXPECT_EQ(0, devices.keyboard) << "the listener's device record was copied";

    objects.listener->stop();
    kr_input_state untouched{};
    // With the listener stopped the call returns without writing, so a caller keeps whatever its
    // state held before.
    untouched.lock_keys = 0xcd;
    kr_context_get_input_state(&context, &untouched);
    EXPECT_EQ(0xcd, untouched.lock_keys) << "nothing is written while the listener is not started";
}

TEST_F(PlatformContextTest, AListenerThatCannotStartFailsCreateWithoutThrowingAndDestroyStillCleansUp)
{
    objects.listener_start_fails = true;
    LogCapture log;
    EXPECT_EQ(KR_CONTEXT_FAILED, Create()) << "the player thread reports a failed create; nothing may escape";
    // The listener was stored in the context before its start threw, which is how destroy can find
    // and release it.
    EXPECT_EQ(objects.listener, context.input_listener) << "kept for destroy";
    EXPECT_EQ(KR_CONTEXT_OK, kr_context_destroy(&context));
    created = false;
    EXPECT_EQ(nullptr, context.input_listener);
    EXPECT_TRUE(objects.renderer.stopped);
    // Flushed after destroy, so that the lines of both the failed create and the teardown can be
    // checked.
    log.flush();
    EXPECT_TRUE(log.matching("Not started").empty()) << "a listener that never started is not stopped";
    EXPECT_EQ(1u, log.matching("Platform context creation failed: Cannot create InputManager").size());
}

TEST_F(PlatformContextTest, WithoutAnAudioDecoderPlayAudioAnswersFailedInsteadOfDecoding)
{
    // Only the audio decoder is missing; the renderer and the rest are made as usual, so the
    // failure comes from the absent decoder.
    struct NoAudioDecoder : TestPlatformObjects {
        std::unique_ptr<AbstractAudioDecoder> CreateAudioDecoder() override { return nullptr; }
    } objects_without_decoder;
    objects_without_decoder.decoders->software_picture = objects.decoders->software_picture;
    // Takes the place of the objects installed by SetUp and has to happen before Create, which
    // asks the installed objects for its parts.
    kr_platform_install_objects(&objects_without_decoder);
    ASSERT_EQ(KR_CONTEXT_OK, Create());
    const uint8_t packet[8] = {};
    EXPECT_EQ(KR_CONTEXT_FAILED, kr_context_play_audio(&context, packet, 8));
    EXPECT_TRUE(objects_without_decoder.renderer.rendered.empty());
    // Destroyed inside the test because the renderer refers to the record of a local object. By
    // the time of TearDown that object would be gone.
    kr_context_destroy(&context);
    created = false;
}

// The client's own objects need a window to present into and to listen to.
TEST(DefaultPlatformObjectsTest, MakeNoGraphicsContextOrListenerWithoutAWindow)
{
    DefaultPlatformObjects objects;
    // A player window may exist without anything to present into, which is refused just like a
    // null handle.
    PlatformPlayerWindow without_frames{nullptr, 3};
    EXPECT_EQ(nullptr, objects.CreateGraphicsContext(nullptr, true));
    EXPECT_EQ(nullptr, objects.CreateGraphicsContext(&without_frames, true));
    EXPECT_EQ(nullptr, objects.CreateInputListener(nullptr));
    TestWindow window{32, 32};
    PlatformPlayerWindow player_window{&window, 3};
    // The same call with a real window succeeds, so the refusals above come from the missing
    // window and not from the setup.
    EXPECT_NE(nullptr, objects.CreateGraphicsContext(&player_window, true));
}

// The resolution watch reads sizes through the NAL scanner: the size the sequence parameter set
// announces (whole macroblocks, no cropping), nothing for bytes without one.
TEST(NalPictureSizeReaderTest, ReadsTheAnnouncedSizeOfAnAccessUnit)
{
    struct Case {
        int width, height;                    // encoded
        int expected_width, expected_height;  // announced
    };
    // Sizes are rounded up to macroblocks of 16 pixels: 100 becomes 7 * 16 = 112 and 60 becomes 4
    // * 16 = 64. 320 and 240 are multiples of 16 already and stay the same.
    for (const Case c : {Case{320, 240, 320, 240}, Case{100, 60, 112, 64}}) {
        kr_media_test::h264_stream_options stream;
        stream.width = c.width;
        stream.height = c.height;
        stream.frames = 1;
        const kr_media_test::encoded_units units = kr_media_test::encode_h264(stream);
        ASSERT_FALSE(units.empty());
        NalPictureSizeReader reader;
        // Starts at -1, so a size that was never written differs from the 0 that stands for no
        // size found.
        int width = -1, height = -1;
        reader.read(units[0].data(), uint32_t(units[0].size()), &width, &height);
        EXPECT_EQ(c.expected_width, width) << c.width << " x " << c.height;
        EXPECT_EQ(c.expected_height, height) << c.width << " x " << c.height;
    }
    NalPictureSizeReader reader;
    const uint8_t no_parameter_sets[] = {0, 0, 1, 0x65, 0x88, 0x84, 0, 0, 1, 0x41, 0x9a};
    // Both must change from -1 to 0: without a parameter set the reader writes zeros and does not
    // leave the old values.
    int width = -1, height = -1;
    reader.read(no_parameter_sets, sizeof no_parameter_sets, &width, &height);
    EXPECT_EQ(0, width);
    EXPECT_EQ(0, height);
    // A null pointer must not be read even though the size given with it is not zero.
    reader.read(nullptr, 16, &width, &height);
    EXPECT_EQ(0, width);
}

}  // namespace
