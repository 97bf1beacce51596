#pragma once
// FakeContext: a platform context for tests of the core and the GUI. It defines the kr_context_*
// functions, records every call with its arguments, keeps surfaces and fonts as plain records,
// measures text by a fixed rule and can be told to fail calls or to report a pending device
// reset. Misuse (an unknown context, a surface or font used after it was destroyed) is a test
// failure.
//
// Any thread: the recorder is locked, as the decode-thread functions may run beside the player
// thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "kr_context.h"

enum class FakeCall {
    create,
    destroy,
    draw_video,
    draw_video_surface,
    stream_video_data,
    reset_decoder,
    set_decoding_active,
    check_device,
    get_screen_size,
    set_color,
    set_text_color,
    fill_rect,
    create_surface,
    destroy_surface,
    update_surface,
    draw_surface,
    draw_surface_triangle,
    create_font,
    destroy_font,
    get_font_metrics,
    measure_text,
    draw_text,
    draw_text_box,
    play_audio,
    get_input_state,
    get_input_devices,
};

struct FakeCallRecord {
    FakeCall call;
    int result = 0;             // pointer results: 0 for an object, 1 for null
    std::vector<int64_t> args;  // the integer arguments in order (see each function)
    const void* object = nullptr;  // the surface or font the call names or creates
    std::string text;              // text of the text functions, name of create_font
    // The colour in effect: the modulation colour for rectangles and surfaces, the text colour
    // for draw_text_box and KR_CONTEXT_DRAW_TEXT_COLOR for draw_text.
    uint32_t color = 0;
};

struct FakeSurface {
    int width = 0;
    int height = 0;
    int format = 0;
    int updates = 0;
    std::vector<uint8_t> pixels;  // the last upload, width x height pixels of the format
};

struct FakeFont {
    int height = 0;
    std::string name;
    std::vector<uint8_t> data;  // copied at creation, as the platform contract asks
};

class FakeContext {
public:
    static constexpr int kDefaultScreenWidth = 1280;
    static constexpr int kDefaultScreenHeight = 720;
    static constexpr int kAlways = -1;

    FakeContext();
    ~FakeContext();
    FakeContext(const FakeContext&) = delete;
    FakeContext& operator=(const FakeContext&) = delete;

    // The record to hand to the code under test.
    kr_context* context() { return &record_; }

    std::vector<FakeCallRecord> calls() const;
    std::vector<FakeCallRecord> calls_of(FakeCall call) const;
    size_t count(FakeCall call) const;
    void clear_calls();

    // The next `times` calls of `call` fail (kAlways: every one until fail(call, 0)). A failing
    // creator answers null, a failing function KR_CONTEXT_FAILED and a failing snapshot writes
    // nothing. Nothing is drawn or changed by a failing call; it is still recorded.
    void fail(FakeCall call, int times = kAlways);
    void set_reset_pending(bool pending);
    void set_screen_size(int width, int height);
    // The picture kr_context_draw_video takes next (once).
    void set_waiting_picture(const kr_video_draw_info& info);
    void set_input_state(const kr_input_state& state);

    // Null when the surface or font is not alive in this context.
    const FakeSurface* surface(const AbstractSurface* surface) const;
    const FakeFont* font(const kr_font* font) const;
    size_t live_surfaces() const;
    size_t live_fonts() const;
    bool decoding_active() const;

    // The fixed text rule: every character (blanks included) advances height / 2 pixels (at
    // least 1); ascent = height - height / 4, descent = height / 4, no line gap, so a line step
    // is the font height. Measuring follows the platform's word layout with these advances.
    static int advance_of(int font_height);
    static kr_font_metrics metrics_of(int font_height);

    // Backend of the kr_context_* definitions (fake_context.cpp); tests do not call these.
    static FakeContext* find(const kr_context* context);
    int on_call(FakeCallRecord record);  // records; answers the result after failure injection
    bool failing(FakeCall call);
    AbstractSurface* make_surface();
    bool destroy_surface(AbstractSurface* surface);
    // Surfaces take only these layouts; the platform refuses any other without reading the
    // pixels (whose row size it cannot know) and leaves the surface as it was.
    static bool surfaceTakes(int format);
    bool upload(AbstractSurface* surface, const uint8_t* pixels, int width, int height, int format);
    kr_font* make_font(const uint8_t* data, uint32_t size, int height, const char* name);
    bool destroy_font(kr_font* font);
    bool reset_pending() const;
    void screen_size(int* width, int* height) const;
    bool take_waiting_picture(kr_video_draw_info* info);
    bool copy_input_state(kr_input_state* state) const;
    void set_colors(const uint32_t* color, const uint32_t* text_color);
    uint32_t color() const;
    uint32_t text_color() const;
    void set_decoding_active(bool active);

private:
    mutable std::mutex mutex_;
    kr_context record_{};
    std::vector<FakeCallRecord> calls_;
    std::map<FakeCall, int> failures_;
    std::map<const void*, std::unique_ptr<FakeSurface>> surfaces_;
    std::map<const void*, std::unique_ptr<FakeFont>> fonts_;
    bool reset_pending_ = false;
    bool decoding_active_ = false;
    int screen_width_ = kDefaultScreenWidth;
    int screen_height_ = kDefaultScreenHeight;
    uint32_t color_ = 0xffffffff;
    uint32_t text_color_ = 0xffffffff;
    bool has_waiting_picture_ = false;
    kr_video_draw_info waiting_picture_{};
    bool has_input_state_ = false;
    kr_input_state input_state_{};
};
