#pragma once
// Windows, the event loop, window commands, cursor, clipboard, message boxes and the keyboard
// locale over SDL2: what the shell's windows need of the platform, translated, nothing more.
//
// Threads: everything here belongs to the UI thread (the thread that called initialize), except
// post_command, which any thread may call: that is how other threads reach a window.

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kr_window {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Starts SDL's video and event subsystems (and game controllers, for the input layers). False,
// with SDL's reason in last_error, when there is no video driver.
bool initialize();
void shutdown();
std::string last_error();
// While awake, neither the screen saver nor display power-saving starts.
void keep_display_awake(bool awake);

// A top-level window, created hidden and resizable with the given client size.
class Window {
public:
    Window(const std::string& title, int client_width, int client_height);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool created() const { return window_ != nullptr; }
    uint32_t id() const;
    SDL_Window* handle() const { return window_; }

    void set_minimum_size(int width, int height);
    // activate false: shown without taking the focus.
    void show(bool activate);
    void maximize();
    bool is_minimized() const;
    // Mapped and not minimised: what is drawn into it can be seen.
    bool is_visible() const;
    void restore();
    void raise();
    bool has_focus() const;
    // Full screen on its display (desktop resolution), or back to a normal window. A window
    // manager keeps a minimised window's mode and gives it back on restore, whatever was asked
    // meanwhile: so while minimised the change waits for restored().
    void set_fullscreen(bool fullscreen);
    // The window came back from minimised: the mode last asked for is applied now.
    void restored();
    Rect client_area() const;  // position on the screen and size of the client area

private:
    SDL_Window* window_ = nullptr;
    std::optional<bool> fullscreen_on_restore_;
};

// The work area of the primary display (the desktop without panels).
Rect usable_display_area();

// Window commands: a command id and one argument, delivered as an event to the UI thread's
// loop. Any thread. False when SDL's queue refused it.
bool post_command(uint32_t window_id, int32_t command, int32_t argument = 0);
struct Command {
    uint32_t window_id;
    int32_t command;
    int32_t argument;
};
// The command an event carries, when it is one.
std::optional<Command> command_of(const SDL_Event& event);

// Takes the next waiting event without waiting; false when the queue is empty.
bool next_event(SDL_Event& event);
// Takes the next event, waiting for it up to timeout_ms; false when none came. A window command
// posted from any thread ends the wait.
bool wait_event(SDL_Event& event, uint32_t timeout_ms);

// The cursor: visibility, confinement to a screen rectangle (none: free), position on screen.
void show_cursor(bool visible);
// While on, every movement of the mouse is reported as motion, also past the screen's or the
// confinement's edge (the reported position stops there), and the cursor stays hidden in the
// window that has the focus; a cursor move then only changes the reported position. False
// where the video driver has no such mode (motion then ends at the edge).
bool set_relative_motion(bool on);
void confine_cursor(const Window& window, const std::optional<Rect>& client_rectangle);
void cursor_position(int& screen_x, int& screen_y);
void move_cursor(int screen_x, int screen_y);

// The clipboard's text as UTF-8 ("" when it holds none), and replacing it ("" empties it).
std::string clipboard_text();
bool set_clipboard_text(const std::string& utf8);

enum class BoxIcon { error, warning, information };
// Shows a modal message box and returns when it is closed.
void message_box(BoxIcon icon, const std::string& caption, const std::string& text, const Window* owner);

// The user's first preferred locale as language and country, such as "en-US" ("en" without a
// country); empty when the system names none.
std::string preferred_locale();

}  // namespace kr_window
