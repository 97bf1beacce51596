#pragma once
// What the Player asks of the in-player GUI. The GUI itself (PlayerGUI with its loader, modal
// messages, language table and virtual devices) is built with the in-player GUI; it implements
// this interface, and the Player reaches it only through these operations.
// Player thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/gui_language.h"
#include "ui/notify_icon_type.h"

struct kr_context;
class GuiFrame;  // what the step's drawing, hot keys and countdown use, player/step/gui_frame.h
class PlayerGUI;
class ResourceManager;
class ModalMessage;  // a modal screen's description, defined by the GUI
class TextBlock;     // an aligned list of text runs, defined by the GUI

class AbstractPlayerGUI {
public:
    virtual ~AbstractPlayerGUI() = default;

    // Loads the GUI's resources (its loader, fonts and the virtual keyboard with them) and
    // releases them again; release also drops the cached surfaces.
    virtual void initialize(kr_context* context) = 0;
    virtual void releaseResources(kr_context* context) = 0;

    virtual void setActive(bool active) = 0;
    virtual void setCursorPosition(int32_t x, int32_t y) = 0;
    // Also selects the gamepad hint texts.
    virtual void setGamepadPresent(bool present) = 0;
    virtual bool isGamepadPresent() const = 0;
    // Starts the hot-key hint panel unless it is already showing.
    virtual void showHotkeyHints() = 0;
    virtual void setLanguage(GUILanguage language, kr_context* context) = 0;

    // The slot that receives every GUI command id (the Player hands it to the current state).
    virtual void setCommandSlot(std::function<void(int32_t)> slot) = 0;

    virtual void notify(kr_context* context, const std::string& text, NotifyIconType icon) = 0;
    // Replaces the modal by the described one; the Player hides the loader first.
    virtual void showModalMessage(kr_context* context, const ModalMessage& message) = 0;
    virtual void showModalMessage(kr_context* context, const TextBlock& title, const TextBlock& text,
                                  int32_t button_set, int32_t icon, const std::vector<std::string>& captions,
                                  const std::string& image) = 0;
    virtual void hideLoader() = 0;
    // The percent is accepted only when not lower than the current one and at most 100.
    virtual void setProgress(int32_t percent, const std::string& text, bool display) = 0;

    virtual void closeModal() = 0;
    virtual void setShowRemainingTime(bool show) = 0;
    // The seconds the remaining-time badge shows.
    virtual void setRemainingSeconds(int64_t seconds) = 0;
    // Pinned, the loader shows and ignores every request to hide it, so that a service notice
    // waiting for the service's answer never drops to the game picture; unpinning hides it.
    virtual void setLoaderPinned(bool pinned) = 0;
    // The loader's own percent and text (not the progress bar's).
    virtual void setLoaderProgress(int32_t percent, const std::string& text) = 0;
    // The loader with this percent and text, shown over everything (the session's goodbye).
    virtual void showLoader(int32_t percent, const std::string& text) = 0;
    // The widget root and the sprite cache that states with screens of their own build on;
    // null where the GUI draws nothing (the tests' fakes).
    virtual PlayerGUI* widgetRoot() = 0;
    virtual ResourceManager* resources() = 0;

    // Entries of the language table: by index, and the text for a PlayerError code.
    virtual std::string text(int32_t index) const = 0;
    virtual std::string getErrorText(int32_t code) const = 0;

    // The layers, the badge and the input devices the step draws and drives; none for a GUI
    // that draws nothing.
    virtual GuiFrame* frame() { return nullptr; }
};
