#pragma once
// The objects a platform context is made of, and where kr_context_create takes them from.
//
// kr_context_create asks the installed PlatformObjects for its audio decoder, audio renderer and
// graphics context; without an installed one it uses DefaultPlatformObjects (the AAC decoder, the
// OpenAL renderer and the Direct3D 9 graphics context on the CPU device). Tests install their
// own to run the platform functions over scripted decoders or a recording renderer.
//
// The player window: the kr_window_handle that kr_context_create receives points to a
// PlatformPlayerWindow, which the shell's window layer fills for its player child window (the
// window layer lands with the shell).
//
// Threads: the player thread installs and uses it (kr_context_create runs there).

#include <memory>

#include "d3d9/d3d9.h"
#include "dinput8/dinput8.h"
#include "kr_context.h"

class AbstractAudioDecoder;
class AbstractAudioRenderer;
class AbstractInputListener;
class GraphicsContextDirectX;

// What the platform context needs of the player child window. Owned by the window layer, which
// keeps it alive from kr_context_create to kr_context_destroy.
struct PlatformPlayerWindow {
    d3d9::PresentTarget* frames = nullptr;  // where the graphics context presents
    dinput8::HWND input_window = 0;         // the window the input devices attach to
};

class PlatformObjects {
public:
    virtual ~PlatformObjects() = default;

    // Null when no decoder can be made (the codec library lacks AAC); audio is then never played.
    virtual std::unique_ptr<AbstractAudioDecoder> CreateAudioDecoder() = 0;
    virtual std::unique_ptr<AbstractAudioRenderer> CreateAudioRenderer() = 0;
    // Not yet started. Null when there is no window to listen to.
    virtual std::unique_ptr<AbstractInputListener> CreateInputListener(kr_window_handle player_window) = 0;
    // Not yet initialised. Null when there is no window to present into.
    virtual std::unique_ptr<GraphicsContextDirectX> CreateGraphicsContext(kr_window_handle player_window,
                                                                          bool software_only) = 0;
};

class DefaultPlatformObjects : public PlatformObjects {
public:
    std::unique_ptr<AbstractAudioDecoder> CreateAudioDecoder() override;
    std::unique_ptr<AbstractAudioRenderer> CreateAudioRenderer() override;
    std::unique_ptr<AbstractInputListener> CreateInputListener(kr_window_handle player_window) override;
    std::unique_ptr<GraphicsContextDirectX> CreateGraphicsContext(kr_window_handle player_window,
                                                                  bool software_only) override;
};

// Installs the objects the next kr_context_create takes (null: the defaults). The caller keeps
// ownership and keeps them alive while contexts are created from them.
void kr_platform_install_objects(PlatformObjects* objects);
// The installed objects, or the defaults.
PlatformObjects& kr_platform_objects();
