/*
 * Adapts the player thread's calls to the platform functions, the context's devices and the core's
 * step. The context passed to each call carries all the state; the class keeps none of its own.
 * Audio, input and graphics are reached through pointers in that context, and a part that is
 * absent is skipped instead of failing the call.
 */
#include "player_platform.h"

#include <stdexcept>

#include "client/audio/rendering/abstract_audio_renderer.h"
#include "client/video/rendering/graphics_context_directx.h"
#include "client/input/listening/abstract_input_listener.h"
#include "logger/logger.h"

bool ContextPlayerPlatform::createContext(kr_context& context, kr_player_io& io, kr_window_handle player_window)
{
    return kr_context_create(&context, &io.args, player_window) == KR_CONTEXT_OK;
}

void ContextPlayerPlatform::destroyContext(kr_context& context)
{
    kr_context_destroy(&context);
}

void ContextPlayerPlatform::readInputState(kr_context& context, kr_input_state& state)
{
    try {
        kr_context_get_input_state(&context, &state);
    } catch (const std::exception& failure) {
        // A device that fails to capture leaves this turn without input; the next turn tries again.
        KR_LOG(KR_LOG_ERROR, "Input capture failed: %s", failure.what());
    }
}

void ContextPlayerPlatform::readInputDevices(kr_context& context, kr_input_devices& devices)
{
    kr_context_get_input_devices(&context, &devices);
}

void ContextPlayerPlatform::setPlayerActive(kr_context& context, bool active)
{
    // The two parts are handled independently, so a context without sound still switches its input
    // capture. Capture is switched on before the lock keys are sent again, and releasing the
    // player sends none.
    if (context.audio_renderer)
        context.audio_renderer->setVolume(active ? 1.0f : 0.0f);
    if (context.input_listener) {
        context.input_listener->setCaptureEnabled(active);
        if (active)
            context.input_listener->resendLockKeys();
    }
}

void ContextPlayerPlatform::beginFrame(kr_context& context, bool render)
{
    if (context.graphics_context)
        context.graphics_context->BeginFrame(render);
}

void ContextPlayerPlatform::display(kr_context& context)
{
    if (context.graphics_context)
        context.graphics_context->Display();
}

void ContextPlayerPlatform::resetGraphics(kr_context& context)
{
    // The cast gives null both for a missing graphics context and for one of another kind, so the
    // request then does nothing.
    if (auto* graphics = dynamic_cast<GraphicsContextDirectX*>(context.graphics_context))
        graphics->reinitialize(true);
}

int ContextPlayerPlatform::step(kr_context& context, kr_player_io& io, double delta_seconds, bool* render)
{
    return kr_player_step(&context, &io, delta_seconds, render);
}
