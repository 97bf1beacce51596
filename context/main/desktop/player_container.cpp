/*
 * Keeps the screen mode and the cursor capture in step with the window's events and passes the
 * changes to the player thread as pool messages. A hidden cursor doubles as the mark that the
 * player is active. Requests in the other direction, from quit() on, do not touch the window
 * directly: they post a window command that onCommand() carries out on the UI thread, and texts
 * shared by both threads are guarded by one lock.
 */
#include "player_container.h"

#include "logger/logger.h"
#include "message_texts.h"
#include "shell_messages.h"

PlayerContainer::PlayerContainer(ContainerWindow& window, ThreadMessagePool& thread_pool)
    : window_(window), thread_pool_(thread_pool)
{
}

void PlayerContainer::start(bool start_without_activation, bool has_focus)
{
    window_.invalidate();
    // Returns before activating or arming the activation on focus, so such a start leaves the
    // player to a click or the screen mode toggle.
    if (start_without_activation)
        return;
    setScreenMode(SCREEN_MODE_NORMAL);
    showCursor(true);
    // Posted ahead of activate(), so a deactivation never follows the start-up's own activation.
    thread_pool_.post<DesktopSimpleMessage>(DESKTOP_MSG_DEACTIVATE);
    if (has_focus)
        activate();
    else
        activate_on_focus_gain_ = true;
}

void PlayerContainer::onFocusGained()
{
    // Only the start-up's activation: later the focus comes back without capturing the player,
    // which then takes a click, as after any deactivation.
    if (!activate_on_focus_gain_)
        return;
    // Cleared first, so one focus gain uses up the pending activation.
    activate_on_focus_gain_ = false;
    activate();
}

void PlayerContainer::onFocusLost()
{
    setScreenMode(SCREEN_MODE_NORMAL);
    showCursor(true);
    // Posted even when the player was already inactive; only the two calls above skip an unchanged
    // state.
    thread_pool_.post<DesktopSimpleMessage>(DESKTOP_MSG_DEACTIVATE);
}

void PlayerContainer::onClick(int x, int y)
{
    mouseActivate(x, y);
}

void PlayerContainer::onClose()
{
    // The player thread ends the session; its end asks for the quit.
    thread_pool_.post<DesktopSimpleMessage>(DESKTOP_MSG_STOP);
}

void PlayerContainer::onKeyboardLayoutChanged()
{
    sendChangeLocaleMessage();
}

bool PlayerContainer::onCommand(int32_t command, int32_t argument)
{
    switch (command) {
    case CMD_QUIT:
        return true;
    // Changes the window only: the request came in through deactivate(), so no deactivate message
    // goes back to the pool.
    case CMD_DEACTIVATE:
        setScreenMode(SCREEN_MODE_NORMAL);
        showCursor(true);
        break;
    case CMD_REDRAW:
        window_.invalidate();
        break;
    case CMD_CHANGE_SCREEN_MODE:
        toggleScreenMode();
        break;
    case CMD_SET_CLIPBOARD: {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(shared_lock_);
            text.swap(clipboard_to_set_);
        }
        window_.setClipboardText(text);
        break;
    }
    case CMD_CONTEXT_FAILURE:
        window_.showMessage(GetMessageText(MT_ERROR_CAPTION), GetMessageText(MT_CONTEXT_FAILED));
        break;
    case CMD_SHOW_NOTICE:
        window_.showNotice(GetMessageText(MT_PROGRAM_CAPTION), GetMessageText(argument));
        break;
    default:
        break;
    }
    return false;
}

void PlayerContainer::setScreenMode(ScreenMode mode)
{
    if (mode == screen_mode_)
        return;
    screen_mode_ = mode;
    KR_LOG(KR_LOG_HI_DEBUG, "setScreenMode %s",
           mode == SCREEN_MODE_FULLSCREEN ? "SCREEN_MODE_FULLSCREEN" : "SCREEN_MODE_NORMAL");
    KR_LOG(KR_LOG_HI_DEBUG, mode == SCREEN_MODE_FULLSCREEN ? "SCREENMODE FULLSCREEN" : "SCREENMODE NORMAL");
    window_.setFullscreen(mode == SCREEN_MODE_FULLSCREEN);
    window_.invalidate();
}

void PlayerContainer::showCursor(bool visible)
{
    if (visible == cursor_visible_) {
        KR_LOG(KR_LOG_DEBUG, "CMD_CURSOR_VISIBLE: Ignore same state: %s", visible ? "TRUE" : "FALSE");
        return;
    }
    cursor_visible_ = visible;
    window_.setCursorCaptured(!visible);
}

// The part shared by activation from the keyboard and by click. False means already active, and
// the callers then post nothing; on true they post their own message last, after the locale and
// the clipboard.
bool PlayerContainer::beginActivation()
{
    if (!cursor_visible_)
        return false;  // already active
    if (screen_mode_ == SCREEN_MODE_NORMAL) {
        window_.bringToFront();
        showCursor(false);
    }
    sendChangeLocaleMessage();
    // The game gets the host clipboard before the player's input.
    refreshClipboard();
    // The snapshot is renewed before this message goes out, so a reader that reacts to it finds
    // the new text.
    thread_pool_.post<DesktopSimpleMessage>(DESKTOP_MSG_CLIPBOARD);
    return true;
}

void PlayerContainer::activate()
{
    if (beginActivation())
        thread_pool_.post<DesktopSimpleMessage>(DESKTOP_MSG_ACTIVATE);
}

void PlayerContainer::mouseActivate(int x, int y)
{
    // The click that activates travels with its position; clicks while the player is active post
    // nothing.
    if (beginActivation())
        thread_pool_.post<MouseActivateMessage>(x, y);
}

void PlayerContainer::toggleScreenMode()
{
    // Activation has to come before the switch, because beginActivation() hides the cursor only in
    // normal mode. From inactive and normal, one toggle gives active and full screen; the next
    // returns to normal with the player still active.
    if (cursor_visible_ && screen_mode_ == SCREEN_MODE_NORMAL)
        activate();
    setScreenMode(screen_mode_ == SCREEN_MODE_FULLSCREEN ? SCREEN_MODE_NORMAL : SCREEN_MODE_FULLSCREEN);
}

void PlayerContainer::sendChangeLocaleMessage()
{
    const std::string locale = window_.keyboardLocale();
    // An unknown layout sends nothing and keeps the last locale.
    if (locale.empty())
        return;
    // Leaves one byte of the message's text size for the terminating null.
    keyboard_locale_ = locale.substr(0, ChangeLocaleMessage::kTextSize - 1);
    KR_LOG(KR_LOG_DEBUG, "The user's locale changed: %s", keyboard_locale_.c_str());
    thread_pool_.post<ChangeLocaleMessage>(keyboard_locale_.c_str());
}

std::string PlayerContainer::sessionText() const
{
    std::lock_guard<std::mutex> lock(shared_lock_);
    return session_text_;
}

void PlayerContainer::refreshClipboard()
{
    // Read before the lock is taken, so the other thread never waits on the system clipboard.
    std::string text = window_.clipboardText();
    std::lock_guard<std::mutex> lock(shared_lock_);
    clipboard_snapshot_.swap(text);
}

void PlayerContainer::quit()
{
    KR_LOG(KR_LOG_HI_DEBUG, "PostMessage WM_COMMAND CMD_QUIT");
    window_.postCommand(CMD_QUIT);
}

void PlayerContainer::deactivate()
{
    KR_LOG(KR_LOG_HI_DEBUG, "PostMessage WM_COMMAND CMD_DEACTIVATE");
    window_.postCommand(CMD_DEACTIVATE);
}

void PlayerContainer::changeScreenMode()
{
    KR_LOG(KR_LOG_HI_DEBUG, "PostMessage WM_COMMAND CMD_CHANGE_SCREEN_MODE");
    window_.postCommand(CMD_CHANGE_SCREEN_MODE);
}

void PlayerContainer::setSessionText(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(shared_lock_);
        session_text_ = text;
    }
    // Posted after the text is stored, so the redraw it causes finds the new one.
    window_.postCommand(CMD_REDRAW);
}

std::string PlayerContainer::clipboardText()
{
    std::lock_guard<std::mutex> lock(shared_lock_);
    // A copy of the text as of the last refreshClipboard(); what the user copied since then shows
    // up only after the next refresh.
    return clipboard_snapshot_;
}

void PlayerContainer::setClipboardText(const std::string& utf8)
{
    {
        std::lock_guard<std::mutex> lock(shared_lock_);
        clipboard_to_set_ = utf8;
    }
    window_.postCommand(CMD_SET_CLIPBOARD);
}

void PlayerContainer::reportContextFailure()
{
    window_.postCommand(CMD_CONTEXT_FAILURE);
}

void PlayerContainer::showNotice(int text_id)
{
    // The id travels as the command's argument and becomes text on the UI thread, so nothing needs
    // the lock.
    window_.postCommand(CMD_SHOW_NOTICE, text_id);
}
