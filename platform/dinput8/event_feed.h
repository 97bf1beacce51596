#pragma once
// How input reaches the layer: the shell's event loop hands every SDL event to FeedEvent, which
// updates the system keyboard, cursor and focus state and fills the buffers of the acquired
// devices. Events the layer has no use for are ignored, so the loop need not filter.
//
// Threads: any thread (the shell's UI thread); the layer locks its own state.

#include <SDL2/SDL_events.h>

namespace dinput8 {

void FeedEvent(const SDL_Event& event);

}  // namespace dinput8
