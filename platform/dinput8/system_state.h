#pragma once
// Inside the layer: the state FeedEvent keeps (system key bytes, lock toggles, focus, cursor,
// the mouse-button swap) and the acquired devices it hands events to. One lock guards all of it
// and every device buffer.

#include <SDL2/SDL_events.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "dinput8/cursor_warp.h"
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
    // Any thread: records the move and has the UI thread carry it out (cursor_warp.h).
    void requestWarp(int screen_x, int screen_y);
    // UI thread.
    void performWarp();
    void setWarpPoster(CursorWarpPoster poster);
    bool swapMouseButtons(bool swap);  // answers the previous setting
    bool mouseButtonsSwapped();
    int16_t keyState(int virtual_key);
    uint16_t keyModifiers();

private:
    SystemState() = default;
    // True when the motion is the one SDL reports for our own cursor warp.
    bool isOwnWarp(const SDL_MouseMotionEvent& motion);

    struct WarpTarget {
        HWND window = 0;
        POINT client;
    };

    std::mutex mutex_;
    std::vector<EventTarget*> targets_;
    std::array<uint8_t, 256> keys_{};
    uint16_t key_modifiers_ = 0;  // SDL's KMOD_* of the last key event
    HWND foreground_ = 0;
    HWND cursor_window_ = 0;
    POINT cursor_client_;
    bool buttons_swapped_ = false;
    CursorWarpPoster warp_poster_;
    std::optional<WarpTarget> requested_warp_;  // asked for; the UI thread has not moved the cursor yet
    std::optional<WarpTarget> awaited_warp_;    // carried out; SDL has not reported it yet
};

}  // namespace dinput8
