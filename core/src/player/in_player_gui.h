/*
 * Owns the parts of the in-player GUI and presents them through two interfaces: the Player changes
 * state through AbstractPlayerGUI, and the step reads and draws through GuiFrame. Both work on the
 * same objects, so a remaining time set by the Player is what the step reads back. The member
 * order is part of the design, because destruction runs in reverse and the parts depend on the
 * cache declared first. References and pointers handed out here stay owned by this object and end
 * with it.
 */
#pragma once
// The in-player GUI as the Player sees it: PlayerGUI with the surface cache it draws from, the
// loading screen and the on-screen mouse and keyboard, behind the Player's AbstractPlayerGUI and
// the step's GuiFrame. Player thread only.

#include <boost/signals2/connection.hpp>

#include "input/onscreen/virtual_device_keyboard.h"
#include "input/onscreen/virtual_device_mouse.h"
#include "player/player_gui.h"
#include "player/step/gui_frame.h"
#include "resource/resource_manager.h"
#include "ui/components/loader.h"
#include "ui/player_gui.h"

class InPlayerGui final : public AbstractPlayerGUI, public GuiFrame {
public:
    InPlayerGui() = default;
    // The dependencies go to PlayerGUI alone; the loader, keyboard and mouse are
    // default-constructed in either constructor.
    explicit InPlayerGui(PlayerGUI::Dependencies dependencies) : gui_(std::move(dependencies)) {}
    ~InPlayerGui() override;

    void initialize(kr_context* context) override;
    void releaseResources(kr_context* context) override;

    void setActive(bool active) override { gui_.setActive(active); }
    void setCursorPosition(int32_t x, int32_t y) override { gui_.setCursorPosition(x, y); }
    void setGamepadPresent(bool present) override { gui_.setGamepadPresent(present); }
    bool isGamepadPresent() const override { return gui_.isGamepadPresent(); }
    // The panel names the gamepad chords of the on-screen keyboard and mouse; it is queued at
    // the next drawn frame, which has the context to measure its texts.
    void showHotkeyHints() override;
    void setLanguage(GUILanguage language, kr_context* context) override;
    void setCommandSlot(std::function<void(int32_t)> slot) override;

    void notify(kr_context* context, const std::string& text, NotifyIconType icon) override;
    void showModalMessage(kr_context* context, const ModalMessage& message) override;
    void showModalMessage(kr_context* context, const TextBlock& title, const TextBlock& text, int32_t button_set,
                          int32_t icon, const std::vector<std::string>& captions, const std::string& image) override;
    // Leaves the loader's keep flag as it is; setLoaderPinned is the call that changes both the
    // flag and the activity.
    void hideLoader() override { loader_.deactivate(); }
    // Goes to the progress display of the widgets, not to the loader. The loader's own figures are
    // set by setLoaderProgress and showLoader.
    void setProgress(int32_t percent, const std::string& text, bool display) override;
    void closeModal() override { gui_.closeModal(); }
    void setShowRemainingTime(bool show) override { gui_.setShowRemainingTime(show); }
    // Narrowed to int for the widgets, so the value has to fit that range. The int overload
    // further down comes from GuiFrame and ends in the same field.
    void setRemainingSeconds(int64_t seconds) override { gui_.setRemainingSeconds(static_cast<int>(seconds)); }
    void setLoaderPinned(bool pinned) override;
    // Changes the figures only; unlike showLoader it does not bring a hidden loader on screen.
    void setLoaderProgress(int32_t percent, const std::string& text) override { loader_.setProgress(percent, text); }
    void showLoader(int32_t percent, const std::string& text) override;
    PlayerGUI* widgetRoot() override { return &gui_; }
    ResourceManager* resources() override { return &resources_; }

    std::string text(int32_t index) const override { return gui_.text(index); }
    std::string getErrorText(int32_t code) const override { return gui_.getErrorText(code); }
    // The frame is this same object, so the pointer is never null and must not be deleted.
    GuiFrame* frame() override { return this; }

    // ---- GuiFrame
    bool isRemainingTimeShown() const override { return gui_.showsRemainingTime(); }
    int remainingSeconds() const override { return gui_.remainingSeconds(); }
    void setRemainingSeconds(int seconds) override { gui_.setRemainingSeconds(seconds); }
    // Both conditions are needed: an open modal counts as a screen only while there are widgets to
    // show.
    bool showsScreen() const override { return !gui_.widgets().empty() && gui_.isModalOpen(); }
    void drawLayers(kr_context* context, double dt) override;
    kr_font* overlayFont() const override { return gui_.fontRegular13(); }
    void drawExperimentTip(kr_context* context, double dt, int variant) override
    {
        gui_.drawExperimentTip(context, dt, variant);
    }
    void drawExperimentOffer(kr_context* context, double dt, bool shown, int variant) override
    {
        gui_.drawExperimentOffer(context, dt, shown, variant);
    }
    VirtualDeviceAbstract& virtualMouse() override { return mouse_; }
    VirtualDeviceKeyboard& virtualKeyboard() override { return keyboard_; }
    // The widgets take input through the same device interface as the on-screen mouse and
    // keyboard, so the step can treat them alike.
    VirtualDeviceAbstract& guiInput() override { return gui_; }
    std::string keyboardHint() const override { return gui_.text(GUIText::VIRTUAL_DEVICE_KEYBOARD); }
    std::string mouseHint() const override { return gui_.text(GUIText::VIRTUAL_DEVICE_MOUSE); }

    PlayerGUI& gui() { return gui_; }
    Loader& loader() { return loader_; }

private:
    ResourceManager resources_;  // outlives the GUI's and the loader's tiles
    // Takes part in input only: drawLayers has no layer for it, and the cursor is drawn by gui_.
    VirtualDeviceMouse mouse_;
    VirtualDeviceKeyboard keyboard_;
    PlayerGUI gui_;
    Loader loader_;
    // Declared after gui_ and so destroyed before it: the slot is disconnected while the signal's
    // owner still exists.
    boost::signals2::scoped_connection command_slot_;
    // Moves only from Off to Due to Shown. Due means requested but still waiting for a drawn
    // frame.
    enum class HintPanel { Off, Due, Shown } hint_panel_ = HintPanel::Off;
};
