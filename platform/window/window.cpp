#include "window/window.h"

#include <atomic>
#include <utility>

#include "window/display_loss.h"
#include "window/event_wake.h"

namespace kr_window {

namespace {

// SDL's user-event type for window commands, registered once by initialize.
std::atomic<uint32_t> command_event_type{0};

}  // namespace

bool initialize()
{
    // Closing the window is one request, answered by the shell (the session ends first); SDL
    // would add a quit event of its own for the last window's close, and the shell would take
    // the one close for two. A quit event then comes only from outside (a signal).
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    // Game controllers are optional: the input layers work without them.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    if (command_event_type.load() == 0) {
        const uint32_t type = SDL_RegisterEvents(1);
        if (type == static_cast<uint32_t>(-1))
            return false;
        command_event_type = type;
    }
    return true;
}

void shutdown()
{
    // SDL's video end closes its second connection to the server (the one that wakes a waiting
    // loop); to a server that is gone, Xlib would answer that with exit(). The process ends
    // soon after: SDL's video state is left as it is.
    if (display_lost()) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
        return;
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void keep_display_awake(bool awake)
{
    if (awake)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

std::string last_error()
{
    return SDL_GetError();
}

Window::Window(const std::string& title, int client_width, int client_height)
    : window_(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, client_width,
                               client_height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE))
{
}

Window::~Window()
{
    // Destroying a window waits for the server's answers, which a server that is gone never
    // gives: SDL's window is left as it is then.
    if (window_ && !display_lost())
        SDL_DestroyWindow(window_);
}

uint32_t Window::id() const
{
    return window_ ? SDL_GetWindowID(window_) : 0;
}

void Window::set_minimum_size(int width, int height)
{
    SDL_SetWindowMinimumSize(window_, width, height);
}

void Window::show(bool activate)
{
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, activate ? "0" : "1");
    SDL_ShowWindow(window_);
}

void Window::maximize()
{
    SDL_MaximizeWindow(window_);
}

bool Window::is_minimized() const
{
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

bool Window::is_visible() const
{
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

void Window::restore()
{
    SDL_RestoreWindow(window_);
}

void Window::raise()
{
    SDL_RaiseWindow(window_);
}

bool Window::has_focus() const
{
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void Window::set_fullscreen(bool fullscreen)
{
    // The mode of a minimised (unmapped) window can only be written as its property, which the
    // window manager ignores, while SDL takes it for done.
    if (is_minimized()) {
        fullscreen_on_restore_ = fullscreen;
        return;
    }
    fullscreen_on_restore_.reset();
    SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::restored()
{
    const std::optional<bool> fullscreen = std::exchange(fullscreen_on_restore_, std::nullopt);
    if (fullscreen.has_value())
        set_fullscreen(*fullscreen);
}

Rect Window::client_area() const
{
    Rect area;
    SDL_GetWindowPosition(window_, &area.x, &area.y);
    SDL_GetWindowSize(window_, &area.width, &area.height);
    return area;
}

Rect usable_display_area()
{
    SDL_Rect bounds{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0)
        return Rect{};
    return Rect{bounds.x, bounds.y, bounds.w, bounds.h};
}

bool post_command(uint32_t window_id, int32_t command, int32_t argument)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = command_event_type.load();
    if (event.type == 0)
        return false;
    event.user.windowID = window_id;
    event.user.code = command;
    // The argument travels in the pointer field, so no memory changes hands between threads.
    event.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(argument));
    if (SDL_PushEvent(&event) != 1)
        return false;
    wake_waiting_loop();
    return true;
}

std::optional<Command> command_of(const SDL_Event& event)
{
    const uint32_t type = command_event_type.load();
    if (type == 0 || event.type != type)
        return std::nullopt;
    return Command{event.user.windowID, event.user.code,
                   static_cast<int32_t>(reinterpret_cast<intptr_t>(event.user.data1))};
}

bool next_event(SDL_Event& event)
{
    return SDL_PollEvent(&event) == 1;
}

bool wait_event(SDL_Event& event, uint32_t timeout_ms)
{
    // Not SDL's wait: see event_wake.h. Its wake-ups would also find a broken connection always
    // readable and spin.
    if (next_event(event))
        return true;
    wait_for_events(timeout_ms);
    return next_event(event);
}

void show_cursor(bool visible)
{
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool set_relative_motion(bool on)
{
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

void confine_cursor(const Window& window, const std::optional<Rect>& client_rectangle)
{
    if (!client_rectangle) {
        SDL_SetWindowMouseRect(window.handle(), nullptr);
        return;
    }
    const SDL_Rect rectangle{client_rectangle->x, client_rectangle->y, client_rectangle->width,
                             client_rectangle->height};
    SDL_SetWindowMouseRect(window.handle(), &rectangle);
}

void cursor_position(int& screen_x, int& screen_y)
{
    SDL_GetGlobalMouseState(&screen_x, &screen_y);
}

void move_cursor(int screen_x, int screen_y)
{
    SDL_WarpMouseGlobal(screen_x, screen_y);
}

std::string clipboard_text()
{
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::string();
    std::string copy(text);
    SDL_free(text);
    return copy;
}

bool set_clipboard_text(const std::string& utf8)
{
    return SDL_SetClipboardText(utf8.c_str()) == 0;
}

void message_box(BoxIcon icon, const std::string& caption, const std::string& text, const Window* owner)
{
    const uint32_t flags = icon == BoxIcon::error     ? SDL_MESSAGEBOX_ERROR
                           : icon == BoxIcon::warning ? SDL_MESSAGEBOX_WARNING
                                                      : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), owner ? owner->handle() : nullptr);
}

std::string preferred_locale()
{
    SDL_Locale* locales = SDL_GetPreferredLocales();
    if (!locales)
        return std::string();
    std::string text;
    if (locales[0].language) {
        text = locales[0].language;
        if (locales[0].country)
            text += std::string("-") + locales[0].country;
    }
    SDL_free(locales);
    return text;
}

}  // namespace kr_window
