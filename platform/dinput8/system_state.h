#pragma once
// Inside the layer: the state FeedEvent keeps (system key bytes, lock toggles, focus, cursor,
// the mouse-button swap) and the acquired devices it hands events to. One lock guards all of it
// and every device buffer.

#include <SDL2/SDL_events.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dinput8/system_input.h"

namespace dinput8 {

// A device that receives events while acquired. Called with SystemState's lock held.
class EventTarget {
public:
    virtual void onEvent(const SDL_Event& event) = 0;

protected:
    ~EventTarget() = default;
};

class SystemState {
public:
    static SystemState& instance();

    std::mutex& mutex() { return mutex_; }

    void feed(const SDL_Event& event);

    // With the lock held.
    void attach(EventTarget* target);
    void detach(EventTarget* target);
    const std::array<uint8_t, 256>& keys() const { return keys_; }
    HWND foreground() const { return foreground_; }

    // Each takes the lock itself.
    bool cursorPosition(POINT* screen);
    void warpCursor(int screen_x, int screen_y);
    bool swapMouseButtons(bool swap);  // answers the previous setting
    bool mouseButtonsSwapped();
    int16_t keyState(int virtual_key);
    uint16_t keyModifiers();

private:
    SystemState() = default;
    // True when the motion is the one SDL reports for our own cursor warp.
    bool isOwnWarp(const SDL_MouseMotionEvent& motion);

    std::mutex mutex_;
    std::vector<EventTarget*> targets_;
    std::array<uint8_t, 256> keys_{};
    uint16_t key_modifiers_ = 0;  // SDL's KMOD_* of the last key event
    HWND foreground_ = 0;
    HWND cursor_window_ = 0;
    POINT cursor_client_;
    bool buttons_swapped_ = false;
    struct PendingWarp {
        HWND window = 0;
        POINT target;
    } pending_warp_;
};

}  // namespace dinput8
