/*
 * Makes the audio, input and graphics objects of a platform context and picks the factory they
 * come from. An installed PlatformObjects takes precedence over the built-in one, and the choice
 * is made anew on each kr_platform_objects call. Missing windows and a failed audio decoder are
 * reported as null pointers.
 */
#include "client/platform_context/platform_objects.h"

#include <stdexcept>
#include <utility>

#include "client/audio/decoding/ffmpeg/audio_decoder.h"
#include "client/audio/rendering/openal/audio_renderer_openal.h"
#include "client/video/rendering/graphics_context_directx.h"
#include "client/input/listening/ois/input_listener_windows.h"
#include "client/platform_context/nal_picture_size_reader.h"
#include "logger/logger.h"

namespace {

// Borrowed, never deleted here; null selects the defaults.
PlatformObjects* installed_objects = nullptr;

const PlatformPlayerWindow* Window(kr_window_handle handle)
{
    return static_cast<const PlatformPlayerWindow*>(handle);
}

}  // namespace

std::unique_ptr<AbstractAudioDecoder> DefaultPlatformObjects::CreateAudioDecoder()
{
    // Only std::runtime_error becomes a null decoder; any other exception passes on to the caller.
    try {
        return std::make_unique<AudioDecoderAAC>();
    } catch (const std::runtime_error& error) {
        KR_LOG(KR_LOG_ERROR, "No AAC audio decoder: %s", error.what());
        return nullptr;
    }
}

std::unique_ptr<AbstractAudioRenderer> DefaultPlatformObjects::CreateAudioRenderer()
{
    return std::make_unique<AudioRendererOpenAL>();
}

std::unique_ptr<AbstractInputListener> DefaultPlatformObjects::CreateInputListener(kr_window_handle player_window)
{
    if (!player_window)
        return nullptr;
    return std::make_unique<InputListenerWindows>(Window(player_window)->input_window);
}

std::unique_ptr<GraphicsContextDirectX> DefaultPlatformObjects::CreateGraphicsContext(kr_window_handle player_window,
                                                                                      bool software_only)
{
    // The handle is tested first because Window only casts it, and reading frames through a null
    // handle would crash.
    if (!player_window || !Window(player_window)->frames)
        return nullptr;
    GraphicsPlatform platform;
    platform.picture_size_reader = std::make_unique<NalPictureSizeReader>();
    return std::make_unique<GraphicsContextDirectX>(Window(player_window)->frames, software_only,
                                                    std::move(platform));
}

void kr_platform_install_objects(PlatformObjects* objects)
{
    installed_objects = objects;
}

PlatformObjects& kr_platform_objects()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static DefaultPlatformObjects defaults;
    return installed_objects ? *installed_objects : defaults;
}
