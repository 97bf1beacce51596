#include "client/platform_context/platform_objects.h"

#include <stdexcept>

#include "client/audio/decoding/ffmpeg/audio_decoder.h"
#include "client/audio/rendering/openal/audio_renderer_openal.h"
#include "client/common/graphics/graphics_context_directx.h"
#include "logger/logger.h"

namespace {

PlatformObjects* installed_objects = nullptr;

}  // namespace

std::unique_ptr<AbstractAudioDecoder> DefaultPlatformObjects::CreateAudioDecoder()
{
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

std::unique_ptr<GraphicsContextDirectX> DefaultPlatformObjects::CreateGraphicsContext(kr_window_handle player_window,
                                                                                      bool software_only)
{
    if (!player_window)
        return nullptr;
    // The window layer's player window is the present target of the frames.
    return std::make_unique<GraphicsContextDirectX>(static_cast<d3d9::PresentTarget*>(player_window),
                                                    software_only, GraphicsPlatform{});
}

void kr_platform_install_objects(PlatformObjects* objects)
{
    installed_objects = objects;
}

PlatformObjects& kr_platform_objects()
{
    static DefaultPlatformObjects defaults;
    return installed_objects ? *installed_objects : defaults;
}
