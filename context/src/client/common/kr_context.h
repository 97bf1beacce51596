#pragma once
// The platform functions: everything the core does with the machine (drawing, text, video
// decoding and presentation, audio playback, input snapshots) goes through these plain
// functions and the kr_context they take. The core never sees the graphics, audio or input
// objects behind them.
//
// Threads: kr_context_stream_video_data, kr_context_reset_decoder and
// kr_context_set_decoding_active are called on the "Video decode service" thread; every other
// function on the player thread, which creates and destroys the context.
//
// Conventions: colours are 32-bit ARGB (alpha in the top byte); coordinates and sizes are
// integer pixels of the player window's client area, origin top left, y growing downwards;
// text is UTF-8 with a byte length, -1 standing for a zero-terminated text. Unless a function
// says otherwise it answers KR_CONTEXT_OK or KR_CONTEXT_FAILED.

#include <cstdint>

class AbstractAudioDecoder;
class AbstractAudioRenderer;
class AbstractInputListener;
class AbstractGraphicsContext;
class AbstractSurface;  // a texture of the graphics context, created and destroyed through kr_context_*
struct kr_font;         // a font of the text service with its rendered glyph atlas
struct kr_args;         // the start-up block
struct kr_input_state;
struct kr_input_devices;

// The player child window, as the window layer names it.
typedef void* kr_window_handle;

enum {
    KR_CONTEXT_OK = 0,
    KR_CONTEXT_FAILED = 1,
    KR_CONTEXT_RESET_PENDING = 2,  // kr_context_check_device only
};

// Pixel layouts of surfaces and decoded pictures. Surfaces accept only CSF_RGBA, CSF_BGRA and
// CSF_A8; the other values describe decoded pictures that the graphics context converts.
enum kr_color_space_format : int32_t {
    CSF_UNSUPPORTED = 0,  // a decoded picture in a pixel format the client does not support
    CSF_RGB24 = 1,
    CSF_RGBA = 2,
    CSF_BGR24 = 3,
    CSF_BGRA = 4,
    CSF_YUV420 = 5,   // planar 4:2:0
    CSF_YUV422 = 6,   // planar 4:2:2
    CSF_YUYV422 = 7,  // packed 4:2:2
    CSF_DXVA2 = 8,    // a picture held in a hardware decoding surface
    CSF_A8 = 10,
};

enum kr_decoder_type : int32_t {
    KR_DECODER_NONE = 0,
    KR_DECODER_SOFTWARE = 1,
    KR_DECODER_DXVA2 = 2,
};

// The platform context. The caller (the player thread) provides the storage; kr_context_create
// fills every field and kr_context_destroy deletes what they point to and clears them.
struct kr_context {
    kr_window_handle player_window;
    AbstractAudioDecoder* audio_decoder;        // owned
    AbstractAudioRenderer* audio_renderer;      // owned
    AbstractInputListener* input_listener;      // owned
    AbstractGraphicsContext* graphics_context;  // owned
};

// Written by kr_context_draw_video only when it took a new decoded picture.
struct kr_video_draw_info {
    int32_t width;
    int32_t height;
    int32_t decoder_type;     // kr_decoder_type
    int32_t decoder_profile;  // the low 8 bits of the decoder's codec profile
    uint8_t new_picture;
};

// One decoded picture as the decoders describe it to the graphics context.
struct kr_video_frame_info {
    int32_t width;
    int32_t height;
    int32_t format;         // kr_color_space_format
    int32_t line_sizes[8];  // bytes per row of each plane; not set for CSF_DXVA2 pictures
    uint8_t new_picture;    // 1 when this picture had not been handed out before
};

// A font's metrics in pixels, in the order kr_context_get_font_metrics writes them.
struct kr_font_metrics {
    int32_t ascent;
    int32_t descent;
    int32_t line_height;  // ascent + descent
    int32_t space_advance;
    int32_t max_advance;
    int32_t line_gap;
    int32_t underline_thickness;
    int32_t underline_position;
};

// Life cycle. A failed create (KR_CONTEXT_FAILED when the graphics context does not
// initialise or an object could not be made; create never throws) leaves a partly filled record that kr_context_destroy tears down; destroy
// answers KR_CONTEXT_OK. No other function may be called outside create..destroy.
int kr_context_create(kr_context* context, const kr_args* args, kr_window_handle player_window);
int kr_context_destroy(kr_context* context);

// Video. draw_video takes the waiting decoded picture into the video surface and draws it; info
// may be null. It answers KR_CONTEXT_FAILED and draws nothing while a device reset is pending.
int kr_context_draw_video(kr_context* context, kr_video_draw_info* info);
// Draws the current video surface again without taking a new picture; KR_CONTEXT_OK.
int kr_context_draw_video_surface(kr_context* context);
// Decode thread: KR_CONTEXT_OK when the decoder produced a picture, KR_CONTEXT_FAILED otherwise.
int kr_context_stream_video_data(kr_context* context, const uint8_t* data, uint32_t size);
// Decode thread: waits until the player thread has rebuilt the decoder; KR_CONTEXT_FAILED when
// the bounded wait ended first (the rebuild is still done by a later frame).
int kr_context_reset_decoder(kr_context* context, bool software_only);
// Decode thread: set while the decode thread runs.
void kr_context_set_decoding_active(kr_context* context, bool active);
// KR_CONTEXT_OK when the device is usable, KR_CONTEXT_RESET_PENDING while a reset is pending.
int kr_context_check_device(kr_context* context);
// The client size taken at the last frame start; KR_CONTEXT_OK.
int kr_context_get_screen_size(kr_context* context, int* width, int* height);

// Drawing. The colour modulates the following rectangles and sprites; the text colour applies
// to kr_context_draw_text_box. All answer KR_CONTEXT_OK.
int kr_context_set_color(kr_context* context, uint32_t argb);
int kr_context_set_text_color(kr_context* context, uint32_t argb);
int kr_context_fill_rect(kr_context* context, int x, int y, int width, int height);

// Surfaces. create answers a new empty surface or null. destroy deletes *surface when it is not
// null and clears the caller's pointer. update never reports a failure (it is logged inside);
// its pixels are rows of width pixels in the given kr_color_space_format, without padding.
AbstractSurface* kr_context_create_surface(kr_context* context);
int kr_context_destroy_surface(kr_context* context, AbstractSurface** surface);
int kr_context_update_surface(kr_context* context, AbstractSurface* surface, const uint8_t* pixels, int width,
                              int height, int format);
// A quad at the screen rectangle showing the source rectangle (surface pixels), tinted by the
// current colour.
int kr_context_draw_surface(kr_context* context, AbstractSurface* surface, int x, int y, int width, int height,
                            int source_x, int source_y, int source_width, int source_height);
// One textured triangle: three screen points, then the three matching surface points.
int kr_context_draw_surface_triangle(kr_context* context, AbstractSurface* surface, int x0, int y0, int x1, int y1,
                                     int x2, int y2, int source_x0, int source_y0, int source_x1, int source_y1,
                                     int source_x2, int source_y2);

// Fonts and text. create_font answers a new font of the TrueType or OpenType bytes, or null;
// callers pass 96 dpi; the name is not used. The platform copies whatever bytes it keeps (a
// font face reads its data for as long as it is open), so the caller may free or reuse them
// as soon as the call returns. destroy_font deletes *font when it is not null and clears the
// caller's pointer.
kr_font* kr_context_create_font(kr_context* context, const uint8_t* data, uint32_t size, int height, int dpi,
                                const char* name);
int kr_context_destroy_font(kr_context* context, kr_font** font);
// Takes the font, not the context; KR_CONTEXT_OK.
int kr_context_get_font_metrics(kr_font* font, kr_font_metrics* metrics);
// The three text functions answer KR_CONTEXT_FAILED without drawing when text or font is null.
// measure: with wrap equal to 1 (any other value measures one unwrapped text) *width is the
// wrap width on entry; it receives the text's width and *height its height.
int kr_context_measure_text(kr_context* context, const char* text, int length, kr_font* font, int* width,
                            int* height, int wrap);
// One unwrapped line with a shadow, always in KR_CONTEXT_DRAW_TEXT_COLOR.
constexpr uint32_t KR_CONTEXT_DRAW_TEXT_COLOR = 0xff7fff7f;
int kr_context_draw_text(kr_context* context, const char* text, int length, kr_font* font, int x, int y);
// Text laid out in the box in the text colour; the height is accepted and ignored.
int kr_context_draw_text_box(kr_context* context, const char* text, int length, kr_font* font, int x, int y,
                             int width, int height, int mode);

// Audio: decodes one encoded packet and plays its samples; KR_CONTEXT_FAILED when the packet
// decoded to no samples (nothing is played).
int kr_context_play_audio(kr_context* context, const uint8_t* packet, uint32_t size);

// Input snapshots; nothing is written while the input listener is not started.
void kr_context_get_input_state(kr_context* context, kr_input_state* state);
void kr_context_get_input_devices(kr_context* context, kr_input_devices* devices);
