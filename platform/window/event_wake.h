#pragma once
// The UI thread's wait for events, without SDL's: SDL wakes a waiting loop through a second
// connection of its own to the X server, which Xlib answers with exit() on the posting thread
// when that server is gone. This wait watches the watched display's connection (display_loss.h)
// and a wake-up descriptor that posting threads signal.
//
// Threads: wait_for_events on the UI thread; wake_waiting_loop on any thread.

#include <cstdint>

namespace kr_window {

// Returns when the display has something to read, the loop was woken, or after timeout_ms.
void wait_for_events(uint32_t timeout_ms);
void wake_waiting_loop();

}  // namespace kr_window
