// The platform functions over the platform context's objects: the Direct3D 9 graphics context
// (drawing, surfaces, fonts and text, video), the AAC decoder, the OpenAL renderer and the input
// listener of the player window. Each
// function forwards to one object; the only logic here is the life cycle and the guards that keep
// a bad argument from reaching the objects.
//
// Threads: as kr_context.h says; nothing here takes a lock. The three decode-thread functions
// reach the graphics context, which coordinates with the player thread through its own flags.

#include <memory>
#include <stdexcept>

#include "client/audio/decoding/abstract_audio_decoder.h"
#include "client/audio/rendering/abstract_audio_renderer.h"
#include "client/video/rendering/abstract_surface.h"
#include "client/video/rendering/graphics_context_directx.h"
#include "client/video/rendering/text_service.h"
#include "client/input/listening/abstract_input_listener.h"
#include "client/platform_context/platform_objects.h"
#include "desktop/kr_args.h"
#include "environment_system/environment_system.h"
#include "kr_context.h"
#include "logger/logger.h"

namespace {

constexpr int kSoftwareOnlyDecoderSetting = 2;

// The graphics context is always the Direct3D 9 one: kr_context_create is the only writer of
// the field and takes it from PlatformObjects::CreateGraphicsContext.
GraphicsContextDirectX* Graphics(kr_context* context)
{
    return static_cast<GraphicsContextDirectX*>(context->graphics_context);
}

int Result(bool ok)
{
    return ok ? KR_CONTEXT_OK : KR_CONTEXT_FAILED;
}

}  // namespace

namespace {

// The steps of kr_context_create; each object is stored as soon as it exists, so that a step
// that fails or throws leaves everything made so far for kr_context_destroy.
int CreateContextObjects(kr_context* context, const kr_args* args, kr_window_handle player_window)
{
    PlatformObjects& objects = kr_platform_objects();
    const bool multi_instance = args && args->multi_instance != 0;
    *context = kr_context{};
    context->player_window = player_window;

    context->audio_decoder = objects.CreateAudioDecoder().release();

    std::unique_ptr<AbstractAudioRenderer> renderer = objects.CreateAudioRenderer();
    if (renderer) {
        // A second client on the same machine stays silent.
        renderer->setVolume(multi_instance ? 0.0f : 1.0f);
        renderer->play();
    }
    context->audio_renderer = renderer.release();

    // Stored before it starts: a start that throws (no input system) leaves the listener for
    // kr_context_destroy.
    std::unique_ptr<AbstractInputListener> listener = objects.CreateInputListener(player_window);
    context->input_listener = listener.release();
    if (context->input_listener) {
        context->input_listener->start();
        // A second client on the same machine leaves the input to the first until activated.
        if (!multi_instance)
            context->input_listener->setCaptureEnabled(true);
    }

    const bool software_only =
        environment_system::get_int(KR_ENV_VIDEO_DECODER) == kSoftwareOnlyDecoderSetting;
    std::unique_ptr<GraphicsContextDirectX> graphics = objects.CreateGraphicsContext(player_window, software_only);
    GraphicsContextDirectX* created = graphics.get();
    context->graphics_context = graphics.release();
    if (!created || !created->Initialize()) {
        KR_LOG(KR_LOG_ERROR, "GraphicsContextDirectX::Initialize() failed");
        return KR_CONTEXT_FAILED;
    }
    return KR_CONTEXT_OK;
}

}  // namespace

int kr_context_create(kr_context* context, const kr_args* args, kr_window_handle player_window)
{
    // A plain function answers with its result: an object that throws while it is made (the
    // input listener without a usable window) is a failed create, which the caller reports.
    try {
        return CreateContextObjects(context, args, player_window);
    } catch (const std::exception& failure) {
        KR_LOG(KR_LOG_ERROR, "Platform context creation failed: %s", failure.what());
    } catch (...) {
        KR_LOG(KR_LOG_ERROR, "Platform context creation failed: unknown exception");
    }
    return KR_CONTEXT_FAILED;
}

int kr_context_destroy(kr_context* context)
{
    delete context->audio_decoder;
    if (context->audio_renderer) {
        context->audio_renderer->stop();
        delete context->audio_renderer;
    }
    if (context->input_listener) {
        if (context->input_listener->isStarted())
            context->input_listener->stop();
        delete context->input_listener;
    }
    if (GraphicsContextDirectX* graphics = Graphics(context)) {
        if (!graphics->Shutdown())
            KR_LOG(KR_LOG_WARNING, "GraphicsContextDirectX::Shutdown() failed");
        delete graphics;
    }
    *context = kr_context{};
    return KR_CONTEXT_OK;
}

int kr_context_draw_video(kr_context* context, kr_video_draw_info* info)
{
    return Result(Graphics(context)->draw_video(info));
}

int kr_context_draw_video_surface(kr_context* context)
{
    Graphics(context)->draw_video_surface();
    return KR_CONTEXT_OK;
}

int kr_context_stream_video_data(kr_context* context, const uint8_t* data, uint32_t size)
{
    if (!data && size != 0)
        return KR_CONTEXT_FAILED;
    return Result(Graphics(context)->stream_video_data(data, size));
}

int kr_context_reset_decoder(kr_context* context, bool software_only)
{
    return Result(Graphics(context)->reset_decoder(software_only));
}

void kr_context_set_decoding_active(kr_context* context, bool active)
{
    Graphics(context)->set_decoding_active(active);
}

int kr_context_check_device(kr_context* context)
{
    return Graphics(context)->IsReady() ? KR_CONTEXT_OK : KR_CONTEXT_RESET_PENDING;
}

int kr_context_get_screen_size(kr_context* context, int* width, int* height)
{
    int w = 0, h = 0;
    Graphics(context)->GetSize(&w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return KR_CONTEXT_OK;
}

int kr_context_set_color(kr_context* context, uint32_t argb)
{
    Graphics(context)->SetColor(argb);
    return KR_CONTEXT_OK;
}

int kr_context_set_text_color(kr_context* context, uint32_t argb)
{
    Graphics(context)->SetTextColor(argb);
    return KR_CONTEXT_OK;
}

int kr_context_fill_rect(kr_context* context, int x, int y, int width, int height)
{
    Graphics(context)->FillRect(x, y, width, height);
    return KR_CONTEXT_OK;
}

AbstractSurface* kr_context_create_surface(kr_context* context)
{
    return Graphics(context)->CreateSurface().release();
}

int kr_context_destroy_surface(kr_context*, AbstractSurface** surface)
{
    if (!surface)
        return KR_CONTEXT_OK;
    delete *surface;
    *surface = nullptr;
    return KR_CONTEXT_OK;
}

int kr_context_update_surface(kr_context*, AbstractSurface* surface, const uint8_t* pixels, int width, int height,
                              int format)
{
    if (!surface) {
        KR_LOG(KR_LOG_ERROR, "No surface to update");
        return KR_CONTEXT_OK;
    }
    try {
        surface->LoadFromBuffer(pixels, width, height, format);
    } catch (const std::logic_error& error) {
        // A pixel layout no surface holds (a decoded-picture format): the surface stays as it
        // was, and the caller must not take it for a picture.
        KR_LOG(KR_LOG_ERROR, "Surface update refused: %s", error.what());
        return KR_CONTEXT_FAILED;
    }
    return KR_CONTEXT_OK;
}

int kr_context_draw_surface(kr_context*, AbstractSurface* surface, int x, int y, int width, int height, int source_x,
                            int source_y, int source_width, int source_height)
{
    if (!surface)
        return KR_CONTEXT_FAILED;
    surface->DrawRect(x, y, width, height, source_x, source_y, source_width, source_height);
    return KR_CONTEXT_OK;
}

int kr_context_draw_surface_triangle(kr_context*, AbstractSurface* surface, int x0, int y0, int x1, int y1, int x2,
                                     int y2, int source_x0, int source_y0, int source_x1, int source_y1,
                                     int source_x2, int source_y2)
{
    if (!surface)
        return KR_CONTEXT_FAILED;
    const int screen[6] = {x0, y0, x1, y1, x2, y2};
    const int source[6] = {source_x0, source_y0, source_x1, source_y1, source_x2, source_y2};
    surface->DrawTriangle(screen, source);
    return KR_CONTEXT_OK;
}

kr_font* kr_context_create_font(kr_context* context, const uint8_t* data, uint32_t size, int height, int dpi,
                                const char* name)
{
    if (!data || size == 0)
        return nullptr;
    return Graphics(context)->CreateFont(data, size, height, dpi, name).release();
}

int kr_context_destroy_font(kr_context*, kr_font** font)
{
    if (!font)
        return KR_CONTEXT_OK;
    delete *font;
    *font = nullptr;
    return KR_CONTEXT_OK;
}

int kr_context_get_font_metrics(kr_font* font, kr_font_metrics* metrics)
{
    if (!font || !metrics)
        return KR_CONTEXT_FAILED;
    *metrics = font->metrics;
    return KR_CONTEXT_OK;
}

int kr_context_measure_text(kr_context* context, const char* text, int length, kr_font* font, int* width,
                            int* height, int wrap)
{
    if (!width || !height)
        return KR_CONTEXT_FAILED;
    return Result(Graphics(context)->MeasureText(text, length, font, width, height, wrap == 1));
}

int kr_context_draw_text(kr_context* context, const char* text, int length, kr_font* font, int x, int y)
{
    return Result(Graphics(context)->DrawText(text, length, font, x, y));
}

int kr_context_draw_text_box(kr_context* context, const char* text, int length, kr_font* font, int x, int y,
                             int width, int height, int mode)
{
    return Result(Graphics(context)->DrawTextBox(text, length, font, x, y, width, height, mode));
}

int kr_context_play_audio(kr_context* context, const uint8_t* packet, uint32_t size)
{
    if (!context->audio_decoder || !packet || size == 0)
        return KR_CONTEXT_FAILED;
    const uint8_t* samples = nullptr;
    const int bytes = context->audio_decoder->decode(&samples, packet, size);
    if (bytes <= 0 || !samples)
        return KR_CONTEXT_FAILED;
    if (context->audio_renderer)
        context->audio_renderer->render(samples, bytes);
    return KR_CONTEXT_OK;
}

// A capture failure leaves as std::runtime_error towards the player thread's step loop.
void kr_context_get_input_state(kr_context* context, kr_input_state* state)
{
    if (context->input_listener && state)
        context->input_listener->getInputState(state);
}

void kr_context_get_input_devices(kr_context* context, kr_input_devices* devices)
{
    if (context->input_listener && devices)
        context->input_listener->getInputDevices(devices);
}
