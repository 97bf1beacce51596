#include "desktop_player_window.h"

#include <algorithm>

#include "dinput8/cursor_warp.h"
#include "dinput8/event_feed.h"
#include "helpers/resource.h"
#include "logger/logger.h"
#include "message_texts.h"
#include "shell_identity.h"
#include "window/display_loss.h"

namespace {

constexpr uint32_t kPictureBackground = 0x000000;
constexpr uint32_t kStatusLineBackground = 0xc0c0c0;
constexpr uint32_t kStatusLineText = 0x000000;
constexpr int kStatusTextHeight = 12;
constexpr int kStatusTextLeft = 5;
constexpr int kStatusTextTop = 4;
constexpr const char* kStatusFont = "Roboto-Regular.ttf";

// The client size asked for, limited to the desktop's work area. The texts must be loaded first:
// the title is one of them.
kr_window::Window CreateMainWindow(const std::string& language)
{
    LoadMessageTexts(language);
    const kr_window::Rect work_area = kr_window::usable_display_area();
    const int width = work_area.width > 0 ? std::min(DesktopPlayerWindow::kClientWidth, work_area.width)
                                          : DesktopPlayerWindow::kClientWidth;
    const int height = work_area.height > 0 ? std::min(DesktopPlayerWindow::kClientHeight, work_area.height)
                                            : DesktopPlayerWindow::kClientHeight;
    return kr_window::Window(GetMessageText(MT_PROGRAM_CAPTION), width, height);
}

}  // namespace

DesktopPlayerWindow::DesktopPlayerWindow(const std::string& language, bool start_without_activation,
                                         bool maximized)
    : window_(CreateMainWindow(language))
{
    if (!window_.created())
        return;
    window_.set_minimum_size(kMinimumWidth, kMinimumHeight);
    canvas_ = std::make_unique<kr_window::Canvas>(window_);
    if (kr_resource* font = kr_resource_load(nullptr, kStatusFont)) {
        canvas_->set_font(font->data, font->size, kStatusTextHeight);
        kr_resource_free(nullptr, &font);
    }
    // The loop waits for events: a frame the player thread presents must wake it. One wake per
    // frame that starts waiting; frames that replace it before the loop ran need none.
    frames_.set_arrival_listener(
        [window_id = window_.id()] { kr_window::post_command(window_id, CMD_SHOW_FRAME); });
    kr_window::watch_display(window_, [](const std::string& line) { KR_LOG(KR_LOG_WARNING, "%s", line.c_str()); });
    player_window_.frames = &frames_;
    player_window_.input_window = window_.id();
    const kr_window::Rect area = playerArea();
    frames_.set_client_size(area.width, area.height);
    dinput8::SetCursorWarpPoster(
        [window_id = window_.id()] { return kr_window::post_command(window_id, CMD_WARP_CURSOR); });
    window_.show(!start_without_activation);
    if (maximized && !start_without_activation)
        window_.maximize();
    KR_LOG(KR_LOG_INFO, "Create window");
}

DesktopPlayerWindow::~DesktopPlayerWindow()
{
    if (window_.created())
        dinput8::SetCursorWarpPoster(nullptr);
    canvas_.reset();
    KR_LOG(KR_LOG_INFO, "Destroy window");
}

void DesktopPlayerWindow::bringBackForHandOver()
{
    if (window_.is_minimized()) {
        KR_LOG(KR_LOG_DEBUG, "Korvane window 0x%x is minimized, restoring...", window_.id());
        window_.restore();
    }
    window_.raise();
}

bool DesktopPlayerWindow::processMessages(uint32_t wait_ms)
{
    SDL_Event event;
    bool have_event = wait_ms > 0 ? kr_window::wait_event(event, wait_ms) : kr_window::next_event(event);
    for (; have_event; have_event = kr_window::next_event(event))
        if (!handleEvent(event))
            return false;
    if (kr_window::display_lost())
        return closeForLostDisplay();
    // The player thread leaves undrawn what cannot be seen.
    frames_.set_visible(window_.is_visible());
    if (frames_.take_newest())
        dirty_ = true;
    // Nothing is drawn where it cannot be seen; showing the window again redraws it.
    if (dirty_ && window_.is_visible())
        paint();
    return true;
}

bool DesktopPlayerWindow::handleEvent(const SDL_Event& event)
{
    dinput8::FeedEvent(event);
    if (const auto command = kr_window::command_of(event)) {
        if (command->command == CMD_WARP_CURSOR) {
            dinput8::PerformCursorWarp();
            return true;
        }
        if (command->command == CMD_SHOW_FRAME)
            return true;  // it only woke the loop, which takes the frame after the events
        return !(container_ && container_->onCommand(command->command, command->argument));
    }
    if (!container_)
        return true;
    switch (event.type) {
    case SDL_QUIT:
        // The session ends first; the player thread asks for the quit when it is over.
        container_->onClose();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            container_->onClose();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            container_->onFocusGained();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Our own screen-mode changes may drop the focus for a moment; a loss that was
            // already followed by a gain when we read it is not the user's deactivation.
            if (!window_.has_focus())
                container_->onFocusLost();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            invalidate();
            break;
        case SDL_WINDOWEVENT_RESTORED:
            window_.restored();
            dirty_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
            dirty_ = true;
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && event.button.y < playerArea().height)
            container_->onClick(event.button.x, event.button.y);
        break;
    case SDL_KEYMAPCHANGED:
        container_->onKeyboardLayoutChanged();
        break;
    default:
        break;
    }
    return true;
}

bool DesktopPlayerWindow::closeForLostDisplay()
{
    // Nothing can be shown any more; the session ends as for a closed window, and its end asks
    // for the quit. What the player shows after the close (an error screen after a session that
    // broke meanwhile) no one can answer: the close is asked for again until the player ends.
    const auto now = std::chrono::steady_clock::now();
    if (!container_ || (last_close_for_lost_display_ && now - *last_close_for_lost_display_ < kCloseAgainAfter))
        return true;
    if (!last_close_for_lost_display_)
        KR_LOG(KR_LOG_WARNING, "The window is gone with its display: closing");
    last_close_for_lost_display_ = now;
    container_->onClose();
    return true;
}

kr_window::Rect DesktopPlayerWindow::playerArea() const
{
    kr_window::Rect area = window_.client_area();
    area.x = 0;
    area.y = 0;
    if (!fullscreen_)
        area.height = std::max(0, area.height - kStatusLineHeight);
    return area;
}

void DesktopPlayerWindow::draw()
{
    const kr_window::Rect area = playerArea();
    // The frame covers the whole area: the background shows only where there is none.
    if (!canvas_->draw_frame(frames_.shown(), area))
        canvas_->fill(area, kPictureBackground);
    if (fullscreen_)
        return;
    const kr_window::Rect client = window_.client_area();
    const kr_window::Rect strip{0, area.height, client.width, kStatusLineHeight};
    canvas_->fill(strip, kStatusLineBackground);
    const std::string text = GetMessageText(MT_STATUS_BEFORE_VERSION) + kShellVersion +
                             GetMessageText(MT_STATUS_BEFORE_SESSION) +
                             (container_ ? container_->sessionText() : std::string());
    canvas_->draw_text(kStatusTextLeft, strip.y + kStatusTextTop - 2, text, kStatusLineText);
}

void DesktopPlayerWindow::paint()
{
    dirty_ = false;
    if (!canvas_ || !canvas_->created())
        return;
    draw();
    canvas_->present();
}

uint64_t DesktopPlayerWindow::presentCount() const
{
    return canvas_ ? canvas_->present_count() : 0;
}

bool DesktopPlayerWindow::capture(kr_window::Frame& screenshot)
{
    if (!canvas_ || !canvas_->created())
        return false;
    frames_.take_newest();
    draw();
    const bool read = canvas_->read(screenshot);
    canvas_->present();
    dirty_ = false;
    return read;
}

void DesktopPlayerWindow::setFullscreen(bool fullscreen)
{
    fullscreen_ = fullscreen;
    window_.set_fullscreen(fullscreen);
}

void DesktopPlayerWindow::setCursorCaptured(bool captured)
{
    if (captured) {
        kr_window::cursor_position(saved_cursor_x_, saved_cursor_y_);
        kr_window::show_cursor(false);
        kr_window::confine_cursor(window_, playerArea());
        // Relative motion goes on past the edge of the player area and of the screen, where the
        // cursor itself would stop; the input layer's re-centring then moves only the position
        // that motions report.
        kr_window::set_relative_motion(true);
        return;
    }
    // The confinement first: a cursor move is not carried out while it holds.
    kr_window::confine_cursor(window_, std::nullopt);
    kr_window::set_relative_motion(false);
    kr_window::show_cursor(true);
    kr_window::move_cursor(saved_cursor_x_, saved_cursor_y_);
}

void DesktopPlayerWindow::bringToFront()
{
    window_.raise();
}

void DesktopPlayerWindow::invalidate()
{
    KR_LOG(KR_LOG_HI_DEBUG, "INVALIDATE");
    const kr_window::Rect area = playerArea();
    frames_.set_client_size(area.width, area.height);
    if (container_ && !container_->cursorVisible())
        kr_window::confine_cursor(window_, area);
    dirty_ = true;
}

std::string DesktopPlayerWindow::keyboardLocale()
{
    return kr_window::preferred_locale();
}

std::string DesktopPlayerWindow::clipboardText()
{
    return kr_window::clipboard_text();
}

void DesktopPlayerWindow::setClipboardText(const std::string& utf8)
{
    kr_window::set_clipboard_text(utf8);
}

void DesktopPlayerWindow::showMessage(const std::string& caption, const std::string& text)
{
    showBox(kr_window::BoxIcon::warning, caption, text);
}

void DesktopPlayerWindow::showNotice(const std::string& caption, const std::string& text)
{
    showBox(kr_window::BoxIcon::information, caption, text);
}

void DesktopPlayerWindow::showBox(kr_window::BoxIcon icon, const std::string& caption, const std::string& text)
{
    // A box on a display that went away would open a connection of its own, or find none.
    if (kr_window::display_lost()) {
        KR_LOG(KR_LOG_WARNING, "Not shown without a display: %s", text.c_str());
        return;
    }
    kr_window::message_box(icon, caption, text, &window_);
}

void DesktopPlayerWindow::postCommand(int32_t command, int32_t argument)
{
    kr_window::post_command(window_.id(), command, argument);
}
