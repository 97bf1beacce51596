#pragma once
// What the player thread needs of the shell's windows and of the desktop. The windows live on
// the UI thread: every operation here only hands the request over (posts a window command or
// takes a lock for a moment), so any thread may call it.

#include <string>

#include "kr_context.h"

class PlayerWindowLink {
public:
    virtual ~PlayerWindowLink() = default;

    // The player window record that the platform context draws into and listens to.
    virtual kr_window_handle playerWindow() = 0;
    // Asks the UI thread to end the message loop.
    virtual void quit() = 0;
    // Normal screen mode and the cursor shown (the player was released).
    virtual void deactivate() = 0;
    virtual void changeScreenMode() = 0;
    // The status line's session text.
    virtual void setSessionText(const std::string& text) = 0;
    // The host clipboard's text as the UI thread last read it (UTF-8).
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& utf8) = 0;
    // Tells the user that the platform context could not be created.
    virtual void reportContextFailure() = 0;
    // Shows one of the shell's texts (message_texts.h) in an information box.
    virtual void showNotice(int text_id) = 0;
};

// What the shell hands to other programs. Any thread.
class ShellActions {
public:
    virtual ~ShellActions() = default;

    virtual void openUrl(const std::string& url) = 0;
    // True when the configurator was started.
    virtual bool startConfigurator(const std::string& language, const std::string& launch_url) = 0;
    virtual void update(const std::string& address, const std::string& launch_url, const std::string& language) = 0;
    // Before the player starts (player thread): the firewall rules and the warnings about
    // software that disturbs the client, shown through the windows.
    virtual void checkMachine(PlayerWindowLink& windows) = 0;
};
