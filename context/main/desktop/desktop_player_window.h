#pragma once
// The main window: a top-level window whose client area holds the player's picture above a
// 20-pixel status line (in full screen the picture fills the screen and the line is hidden).
// Its loop waits for events, hands every event to the input layers, turns window events into
// the container's events and shows the newest presented frame.
//
// Threads: UI thread only. The player thread reaches it through the frame mailbox (frames) and
// window commands (PlayerContainer's, and the input layer's cursor moves, which the window
// installs itself as the poster for while it exists).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/platform_context/platform_objects.h"
#include "player_container.h"
#include "window/canvas.h"
#include "window/frame_mailbox.h"
#include "window/window.h"

class DesktopPlayerWindow final : public ContainerWindow {
public:
    static constexpr int kStatusLineHeight = 20;
    static constexpr int kClientWidth = 1280;
    static constexpr int kClientHeight = 740;
    static constexpr int kMinimumWidth = 1024;
    static constexpr int kMinimumHeight = 720;
    // How long the player has to end after a close asked for because the display went away.
    static constexpr std::chrono::seconds kCloseAgainAfter{10};

    // Loads the shell's texts for the language and creates the window (see created()).
    DesktopPlayerWindow(const std::string& language, bool start_without_activation, bool maximized);
    ~DesktopPlayerWindow();

    bool created() const { return window_.created(); }
    bool hasFocus() const { return window_.has_focus(); }
    // The session text shown in the status line comes from the container.
    void attach(PlayerContainer* container) { container_ = container; }
    // Brings the window to the front for a second start that handed over to us.
    void bringBackForHandOver();

    // Waits up to wait_ms for an event (0: not at all; window commands and presented frames
    // wake it), handles it and every other waiting event, then redraws when something changed.
    // False once the quit command was taken.
    bool processMessages(uint32_t wait_ms = 0);
    // Draws the window now and returns what it shows (a screenshot); false when it cannot.
    bool capture(kr_window::Frame& screenshot);
    // Pictures presented to the window so far.
    uint64_t presentCount() const;

    // ContainerWindow
    void setFullscreen(bool fullscreen) override;
    void setCursorCaptured(bool captured) override;
    void bringToFront() override;
    void invalidate() override;
    std::string keyboardLocale() override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& utf8) override;
    void showMessage(const std::string& caption, const std::string& text) override;
    void showNotice(const std::string& caption, const std::string& text) override;
    kr_window_handle playerWindow() override { return &player_window_; }
    void postCommand(int32_t command, int32_t argument) override;

private:
    bool handleEvent(const SDL_Event& event);
    // Once the display went away: the session ends as for a closed window. True (go on).
    bool closeForLostDisplay();
    void showBox(kr_window::BoxIcon icon, const std::string& caption, const std::string& text);
    kr_window::Rect playerArea() const;
    void draw();
    void paint();

    kr_window::Window window_;
    std::unique_ptr<kr_window::Canvas> canvas_;
    kr_window::FrameMailbox frames_;
    PlatformPlayerWindow player_window_;
    PlayerContainer* container_ = nullptr;
    bool fullscreen_ = false;
    bool dirty_ = true;
    std::optional<std::chrono::steady_clock::time_point> last_close_for_lost_display_;
    int saved_cursor_x_ = 0;
    int saved_cursor_y_ = 0;
};
