#pragma once
// The thread messages the UI thread posts into the PlayerThread's pool.

#include <cstdint>
#include <cstring>

#include "thread_messaging/thread_message.h"

enum DesktopMessageType : int32_t {
    DESKTOP_MSG_ACTIVATE = 0,        // the player window took the focus
    DESKTOP_MSG_DEACTIVATE = 1,
    DESKTOP_MSG_MOUSE_ACTIVATE = 2,  // activated by a click (MouseActivateMessage)
    DESKTOP_MSG_STOP = 3,            // the window was closed
    DESKTOP_MSG_CLIPBOARD = 4,       // send the host clipboard to the game
    DESKTOP_MSG_CHANGE_LOCALE = 5,   // the keyboard layout changed (ChangeLocaleMessage)
};

// A message that carries nothing but its type.
class DesktopSimpleMessage : public ThreadMessage<DesktopSimpleMessage> {
public:
    explicit DesktopSimpleMessage(int32_t type) : ThreadMessage(type) {}
};

class MouseActivateMessage : public ThreadMessage<MouseActivateMessage> {
public:
    MouseActivateMessage(int32_t x, int32_t y) : ThreadMessage(DESKTOP_MSG_MOUSE_ACTIVATE), x(x), y(y) {}
    int32_t x;  // client coordinates of the click in the player window
    int32_t y;
};

class ChangeLocaleMessage : public ThreadMessage<ChangeLocaleMessage> {
public:
    static constexpr size_t kTextSize = 18;  // "ll-CC" texts of at most 17 characters
    explicit ChangeLocaleMessage(const char* locale) : ThreadMessage(DESKTOP_MSG_CHANGE_LOCALE)
    {
        std::strncpy(text, locale, kTextSize - 1);
        text[kTextSize - 1] = '\0';
    }
    char text[kTextSize];
};
