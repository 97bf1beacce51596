#pragma once
// The objects a platform context is made of, and where kr_context_create takes them from.
//
// kr_context_create asks the installed PlatformObjects for its audio decoder, audio renderer and
// graphics context; without an installed one it uses DefaultPlatformObjects (the AAC decoder, the
// OpenAL renderer and the Direct3D 9 graphics context on the CPU device). Tests install their
// own to run the platform functions over scripted decoders or a recording renderer.
//
// Seams still open:
// - The player window: the platform context takes its kr_window_handle as the window layer's
//   d3d9::PresentTarget (the player child window presents the frames; the window layer lands
//   with the shell).
// - The input listener: kr_context::input_listener stays empty until the input listener lands;
//   the input functions then write nothing, exactly as for a listener that is not started.
//   Connecting it means a CreateInputListener here and the start/stop steps in kr_context_create
//   and kr_context_destroy.
//
// Threads: the player thread installs and uses it (kr_context_create runs there).

#include <memory>

#include "kr_context.h"

class AbstractAudioDecoder;
class AbstractAudioRenderer;
class GraphicsContextDirectX;

class PlatformObjects {
public:
    virtual ~PlatformObjects() = default;

    // Null when no decoder can be made (the codec library lacks AAC); audio is then never played.
    virtual std::unique_ptr<AbstractAudioDecoder> CreateAudioDecoder() = 0;
    virtual std::unique_ptr<AbstractAudioRenderer> CreateAudioRenderer() = 0;
    // Not yet initialised. Null when there is no window to present into.
    virtual std::unique_ptr<GraphicsContextDirectX> CreateGraphicsContext(kr_window_handle player_window,
                                                                          bool software_only) = 0;
};

class DefaultPlatformObjects : public PlatformObjects {
public:
    std::unique_ptr<AbstractAudioDecoder> CreateAudioDecoder() override;
    std::unique_ptr<AbstractAudioRenderer> CreateAudioRenderer() override;
    std::unique_ptr<GraphicsContextDirectX> CreateGraphicsContext(kr_window_handle player_window,
                                                                  bool software_only) override;
};

// Installs the objects the next kr_context_create takes (null: the defaults). The caller keeps
// ownership and keeps them alive while contexts are created from them.
void kr_platform_install_objects(PlatformObjects* objects);
// The installed objects, or the defaults.
PlatformObjects& kr_platform_objects();
