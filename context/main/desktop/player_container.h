#pragma once
// The player window's behaviour: activation and release of the player (cursor hidden and
// confined while active), the screen mode, the status line's session text and the clipboard
// hand-over, turned into thread messages for the PlayerThread. It carries out the window
// commands the player thread posts back.
//
// Threads: the UI thread for everything but the PlayerWindowLink operations, which any thread
// may call (they post a window command or take the session-text or clipboard lock briefly).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "player_window_link.h"
#include "thread_messaging/thread_message.h"

// What the container needs of the window system. UI thread, except postCommand.
class ContainerWindow {
public:
    virtual ~ContainerWindow() = default;

    virtual void setFullscreen(bool fullscreen) = 0;
    // Hidden: the cursor's position is kept, the cursor hidden and confined to the player area;
    // shown: freed and put back where it was.
    virtual void setCursorCaptured(bool captured) = 0;
    virtual void bringToFront() = 0;
    virtual void invalidate() = 0;
    virtual std::string keyboardLocale() = 0;
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& utf8) = 0;
    virtual void showMessage(const std::string& caption, const std::string& text) = 0;
    virtual void showNotice(const std::string& caption, const std::string& text) = 0;
    virtual kr_window_handle playerWindow() = 0;
    // Any thread: delivers the command to PlayerContainer::onCommand on the UI thread.
    virtual void postCommand(int32_t command, int32_t argument = 0) = 0;
};

enum ContainerCommand : int32_t {
    CMD_QUIT = 1024,
    CMD_DEACTIVATE = 1028,
    CMD_REDRAW = 1029,
    CMD_CHANGE_SCREEN_MODE = 1030,
    CMD_SET_CLIPBOARD = 1031,       // apply the clipboard text the player thread left
    CMD_CONTEXT_FAILURE = 1032,     // tell the user the platform context failed
    CMD_SHOW_NOTICE = 1033,         // the argument: the id of the shell's text to show
    CMD_WARP_CURSOR = 1034,         // the input layer's cursor move; the window carries it out
    CMD_SHOW_FRAME = 1035,          // a presented frame waits; wakes the window's loop to show it
};

enum ScreenMode { SCREEN_MODE_UNDEFINED = 0, SCREEN_MODE_NORMAL = 1, SCREEN_MODE_FULLSCREEN = 2 };

class PlayerContainer final : public PlayerWindowLink {
public:
    // thread_pool: the PlayerThread's pool (outlives the container's use of it).
    PlayerContainer(ContainerWindow& window, ThreadMessagePool& thread_pool);

    // Start-up, after the thread started: the player starts released; with focus it is
    // activated at once, without it on the window's first focus gain (the window system often
    // tells of the focus only after start-up).
    // start_without_activation (several instances): no release message and no activation.
    void start(bool start_without_activation, bool has_focus);

    // UI-thread events.
    void onFocusGained();
    void onFocusLost();
    void onClick(int x, int y);  // a left-button release in the player area
    void onClose();              // the user closed the window
    void onKeyboardLayoutChanged();
    // Returns true when the command asks the loop to quit.
    bool onCommand(int32_t command, int32_t argument = 0);

    void activate();
    void mouseActivate(int x, int y);
    void setScreenMode(ScreenMode mode);
    void showCursor(bool visible);
    void toggleScreenMode();
    void sendChangeLocaleMessage();

    ScreenMode screenMode() const { return screen_mode_; }
    bool cursorVisible() const { return cursor_visible_; }
    std::string sessionText() const;
    // The clipboard as last read for the player thread; refreshed on activation.
    void refreshClipboard();

    // PlayerWindowLink (any thread).
    kr_window_handle playerWindow() override { return window_.playerWindow(); }
    void quit() override;
    void deactivate() override;
    void changeScreenMode() override;
    void setSessionText(const std::string& text) override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& utf8) override;
    void reportContextFailure() override;
    void showNotice(int text_id) override;

private:
    // Captures the cursor, sends the locale and the clipboard; false when already active.
    bool beginActivation();

    ContainerWindow& window_;
    ThreadMessagePool& thread_pool_;
    ScreenMode screen_mode_ = SCREEN_MODE_NORMAL;
    bool activate_on_focus_gain_ = false;  // the start-up activation still waits for the focus
    bool cursor_visible_ = true;
    std::string keyboard_locale_;

    mutable std::mutex shared_lock_;  // guards the three texts the player thread shares
    std::string session_text_;
    std::string clipboard_snapshot_;
    std::string clipboard_to_set_;
};
