#include "dinput8/system_state.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_video.h>

#include <algorithm>
#include <utility>

#include "dinput8/event_feed.h"
#include "dinput8/key_codes.h"
#include "input/scan_codes.h"

namespace dinput8 {

SystemState& SystemState::instance()
{
    static SystemState state;
    return state;
}

void SystemState::attach(EventTarget* target)
{
    if (std::find(targets_.begin(), targets_.end(), target) == targets_.end())
        targets_.push_back(target);
}

void SystemState::detach(EventTarget* target)
{
    targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
}

bool SystemState::isOwnWarp(const SDL_MouseMotionEvent& motion)
{
    // Motions the user made before the warp may still come first (they were queued while the move
    // waited for the UI thread), so only the motion that lands on the target ends the wait. Were
    // the cursor on the target already, SDL reports nothing, and the next motion landing there is
    // taken for the warp: one lost step, where the other way a warp would count as a jump.
    if (!awaited_warp_ || motion.windowID != awaited_warp_->window || motion.x != awaited_warp_->client.x ||
        motion.y != awaited_warp_->client.y)
        return false;
    awaited_warp_.reset();
    return true;
}

void SystemState::feed(const SDL_Event& event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (const uint8_t key = KeyCodeFromSdl(event.key.keysym.scancode))
            keys_[key] = event.type == SDL_KEYDOWN ? 0x80 : 0;
        key_modifiers_ = event.key.keysym.mod;
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            return;
        cursor_window_ = event.motion.windowID;
        // A move on its way to the UI thread puts the cursor on its target, wherever the motions
        // made before it leave it; readers have been told that target already.
        if (!requested_warp_)
            cursor_client_ = {event.motion.x, event.motion.y};
        if (isOwnWarp(event.motion))
            return;  // the cursor is where we put it; the jump is not the user's movement
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            foreground_ = event.window.windowID;
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && foreground_ == event.window.windowID)
            foreground_ = 0;
        break;
    default:
        break;
    }
    for (EventTarget* target : targets_)
        target->onEvent(event);
}

bool SystemState::cursorPosition(POINT* screen)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (cursor_window_ == 0)
        return false;
    *screen = cursor_client_;
    return ClientToScreen(cursor_window_, screen);
}

void SystemState::requestWarp(int screen_x, int screen_y)
{
    CursorWarpPoster poster;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        POINT client{screen_x, screen_y};
        if (cursor_window_ == 0 || !ScreenToClient(cursor_window_, &client))
            return;
        cursor_client_ = client;
        const bool posted_already = requested_warp_.has_value();
        requested_warp_ = WarpTarget{cursor_window_, client};
        if (posted_already)
            return;  // the post in flight carries this target too
        poster = warp_poster_;
    }
    if (!poster) {
        performWarp();
        return;
    }
    if (!poster()) {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_warp_.reset();
    }
}

void SystemState::performWarp()
{
    SDL_Window* window = nullptr;
    WarpTarget target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!requested_warp_)
            return;
        target = *requested_warp_;
        requested_warp_.reset();
        // The focus may have gone to another application while the move waited: the cursor is
        // that application's then.
        if (foreground_ != target.window)
            return;
        window = SDL_GetWindowFromID(target.window);
        if (!window)
            return;
        // In relative mode SDL moves only the position it reports, and reports no motion for it:
        // nothing to wait for, and a user's motion landing on the target must not be taken for it.
        if (!SDL_GetRelativeMouseMode())
            awaited_warp_ = target;
    }
    SDL_WarpMouseInWindow(window, target.client.x, target.client.y);
}

void SystemState::setWarpPoster(CursorWarpPoster poster)
{
    std::lock_guard<std::mutex> lock(mutex_);
    warp_poster_ = std::move(poster);
    // A move posted through the previous poster may never be carried out.
    requested_warp_.reset();
}

bool SystemState::swapMouseButtons(bool swap)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(buttons_swapped_, swap);
}

bool SystemState::mouseButtonsSwapped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return buttons_swapped_;
}

int16_t SystemState::keyState(int virtual_key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    uint16_t toggle = 0;
    uint8_t key = 0;
    switch (virtual_key) {
    case VK_CAPITAL:
        toggle = KMOD_CAPS;
        key = scan_code::kCapsLock;
        break;
    case VK_NUMLOCK:
        toggle = KMOD_NUM;
        key = scan_code::kNumLock;
        break;
    case VK_SCROLL:
        toggle = KMOD_SCROLL;
        key = scan_code::kScrollLock;
        break;
    default:
        return 0;
    }
    uint16_t state = (key_modifiers_ & toggle) ? 0x1 : 0;
    if (keys_[key] & 0x80)
        state |= 0x8000;
    return static_cast<int16_t>(state);
}

uint16_t SystemState::keyModifiers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return key_modifiers_;
}

void FeedEvent(const SDL_Event& event) { SystemState::instance().feed(event); }

BOOL IsWindow(HWND window) { return window != 0 && SDL_GetWindowFromID(window) != nullptr; }

HWND GetForegroundWindow()
{
    SystemState& state = SystemState::instance();
    std::lock_guard<std::mutex> lock(state.mutex());
    return state.foreground();
}

HWND GetParent(HWND) { return 0; }

BOOL GetCursorPos(POINT* point) { return point && SystemState::instance().cursorPosition(point); }

BOOL SetCursorPos(int x, int y)
{
    SystemState::instance().requestWarp(x, y);
    return 1;
}

void SetCursorWarpPoster(CursorWarpPoster poster) { SystemState::instance().setWarpPoster(std::move(poster)); }

void PerformCursorWarp() { SystemState::instance().performWarp(); }

namespace {

// The window's position on the screen; false when it is no window.
bool windowOrigin(HWND window, POINT* origin)
{
    SDL_Window* sdl_window = SDL_GetWindowFromID(window);
    if (!sdl_window)
        return false;
    SDL_GetWindowPosition(sdl_window, &origin->x, &origin->y);
    return true;
}

}  // namespace

BOOL ScreenToClient(HWND window, POINT* point)
{
    POINT origin;
    if (!point || !windowOrigin(window, &origin))
        return 0;
    point->x -= origin.x;
    point->y -= origin.y;
    return 1;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    POINT origin;
    if (!point || !windowOrigin(window, &origin))
        return 0;
    point->x += origin.x;
    point->y += origin.y;
    return 1;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    SDL_Window* sdl_window = SDL_GetWindowFromID(window);
    if (!rect || !sdl_window)
        return 0;
    *rect = RECT{};
    SDL_GetWindowSize(sdl_window, &rect->right, &rect->bottom);
    return 1;
}

int GetSystemMetrics(int index)
{
    return index == SM_SWAPBUTTON && SystemState::instance().mouseButtonsSwapped() ? 1 : 0;
}

BOOL SwapMouseButton(BOOL swap) { return SystemState::instance().swapMouseButtons(swap != 0) ? 1 : 0; }

int16_t GetKeyState(int virtual_key) { return SystemState::instance().keyState(virtual_key); }

uint32_t ToUnicode(uint8_t key_code)
{
    const SDL_Scancode scancode = SdlFromKeyCode(key_code);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return 0;
    const SDL_Keycode key = SDL_GetKeyFromScancode(scancode);
    if ((key & SDLK_SCANCODE_MASK) || key < 0x20 || key == 0x7F || key > 0xFFFF)
        return 0;
    const uint16_t modifiers = SystemState::instance().keyModifiers();
    const bool upper = ((modifiers & KMOD_SHIFT) != 0) != ((modifiers & KMOD_CAPS) != 0);
    if (upper && key >= 'a' && key <= 'z')
        return static_cast<uint32_t>(key - 'a' + 'A');
    return static_cast<uint32_t>(key);
}

}  // namespace dinput8
