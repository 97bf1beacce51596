#pragma once
// PlayerGUI: the root of the interface drawn over the game video. It owns the fonts and
// pictures of the interface, knows every live widget (in creation order, which is also the
// drawing order), the modal message, the language table, the progress bar, the state
// notifications, the tips panel, the notification strips, the remaining-time badge and the GUI
// cursor. It turns the input snapshot into widget events and emits the widgets' commands on its
// command signal, which the Player hands to the current state.
//
// The Player creates it on its first step: construction, setActive, setCursorPosition(640, 360),
// setLanguage, initialize, setGamepadPresent; each rendered frame: update, draw, drawCursor;
// at the end release, then ResourceManager::cleanup, then deletion.
//
// Commands are emitted synchronously. A slot may close the modal and so delete the widget that
// is routing the input; input routing therefore never touches a widget again once it may have
// been deleted, and a widget created while a snapshot is routed gets that snapshot's events
// only from the next step on (one Enter press never answers two modals).
//
// Player thread only; no locks (the signal's own locking is not relied on).

#include <array>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resource/texture_tile.h"
#include "resource/texture_tile_ext.h"
#include "ui/components/abstract_component.h"
#include "ui/components/gui_progress_bar.h"
#include "ui/components/gui_text.h"
#include "ui/components/state_notifications.h"
#include "ui/components/tips-and-tricks/ui_tips_and_tricks.h"
#include "ui/components/virtual_device_abstract.h"
#include "ui/gui_command.h"
#include "ui/gui_language.h"
#include "ui/notification_strips.h"
#include "ui/notify_icon_type.h"
#include "ui/text_block.h"
#include "ui/ui_timer.h"

class Image;
class Table;
class Widget;
class ui_button_draft;

// The GUI's pictures, loaded at initialize.
enum class GuiTile {
    Cursor,
    Button,
    ButtonExt,
    Star,
    Circle,
    ModalBackdrop,
    ModalIcons,
    HotkeysKeyboard,
    HotkeysGamepad,
    StripKeyboard,
    StripMouse,
    StripExclamation,
    Note,
    BadgeBackground,
    BadgeClock,
    ExperimentTip,
    ExperimentInfo,
    ExperimentInfoUsa,
    ExperimentButton,
    Count,
};

class PlayerGUI : public AbstractComponent, public VirtualDeviceAbstract {
public:
    using CommandSignal = boost::signals2::signal<void(int)>;

    // What tests replace: the clock of the modal timers and the tips panel's random start.
    struct Dependencies {
        GuiClock clock;                           // default: the steady clock
        ui_tips_and_tricks::RandomSource random;  // default: seeded with the time
    };

    static constexpr int kMouseSpeed = 2;
    static constexpr int kBadgeThresholdMinutes = 60;
    static constexpr int kBadgeMargin = 12;
    static constexpr const char* kModalPictureName = "modalMessage";

    PlayerGUI();
    explicit PlayerGUI(Dependencies dependencies);
    // Deletes the widgets still registered; fonts and surfaces must have gone with release.
    ~PlayerGUI() override;
    PlayerGUI(const PlayerGUI&) = delete;
    PlayerGUI& operator=(const PlayerGUI&) = delete;

    // ---- Life cycle
    void initialize(kr_context* context, ResourceManager& resources) override;
    // Deletes every widget, then returns every font and surface.
    void release(kr_context* context, ResourceManager& resources) override;
    void onUpdate(double dt) override;
    void draw(kr_context* context) override;
    // Answers whether the snapshot was consumed: true while a modal is open.
    bool processInput(const kr_input_state& state) override;
    void emulate(kr_input_state& state, double dt) override;

    // ---- Widgets and the cursor
    void addWidget(Widget* widget);
    void removeWidget(Widget* widget);
    Widget* findWidgetAt() const;
    void setActive(bool active);
    void setCursorPosition(int x, int y);
    void setCaptureWidget(Widget* widget);
    void setGamepadPresent(bool present) { gamepad_present_ = present; }
    bool isGamepadPresent() const { return gamepad_present_; }
    void drawCursor(kr_context* context);

    // ---- Commands
    // Ids 0 to 4 close an open modal first; then the signal is emitted.
    void onCommand(int command);
    CommandSignal& commandSignal() { return command_signal_; }
    // Connects a slot to the command signal (the Player's Player::onGuiCommand).
    boost::signals2::connection connectCommand(const std::function<void(int)>& slot);

    // ---- Language
    bool setLanguage(GUILanguage language, kr_context* context, ResourceManager& resources);
    const GUILanguageTable& language() const { return language_; }
    const std::string& text(int32_t index) const { return language_.text(index); }
    const std::string& text(GUIText id) const { return language_.text(id); }
    const std::string& getErrorText(int32_t code) const { return language_.getErrorText(code); }

    // ---- Notices and progress
    void notify(kr_context* context, const std::string& text, int icon_type);
    void setShowRemainingTime(bool show) { show_remaining_time_ = show; }
    // Written by the player core every step.
    void setRemainingSeconds(int seconds) { remaining_seconds_ = seconds; }
    bool isRemainingTimeVisible() const { return badge_visible_; }
    void setProgress(int percent, const std::string& text, bool show_percent);

    // ---- Modal messages
    void showModalMessage(kr_context* context, const ModalMessage& message);
    void showModalMessage(kr_context* context, const TextBlock& title, const TextBlock& text, int button_set,
                          int icon, const std::vector<std::string>& captions, const std::string& picture);
    void closeModal();
    bool isModalOpen() const { return modal_open_; }
    int firstModalWidget() const { return first_modal_widget_; }
    const std::vector<std::unique_ptr<Widget>>& modalWidgets() const { return modal_widgets_; }

    // ---- The change-subscription experiment
    void drawExperimentOffer(kr_context* context, double dt, bool show, int variant);
    void drawExperimentTip(kr_context* context, double dt, int variant);
    ui_button_draft* experimentAcceptButton() const { return experiment_accept_.get(); }
    ui_button_draft* experimentDeclineButton() const { return experiment_decline_.get(); }

    // ---- Drawing helpers for the widgets (each sets its own colour)
    void drawButton(kr_context* context, int x, int y, int style, bool pressed, bool hovered, bool enabled);
    void drawDraftButton(kr_context* context, int x, int y, bool pressed, int style, bool hovered, uint8_t alpha);
    void drawButtonExt(kr_context* context, int x, int y, bool pressed, bool hovered);
    void drawHotkeyIcon(kr_context* context, int x, int y, int gamepad_frame, int keyboard_frame);
    void drawButtonText(kr_context* context, const std::string& text, int x, int y, int width, int height,
                        uint32_t colour, int mode);
    // In bold 13; with wrap set, *width is the wrap width on entry.
    void measureButtonText(kr_context* context, const std::string& text, int* width, int* height, bool wrap);
    TextSize measureButtonText(kr_context* context, const std::string& text, bool wrap);
    // The choice circle in the colour that tells selected from unselected.
    void drawCircle(kr_context* context, int x, int y, uint32_t colour);
    void drawRatingStar(kr_context* context, int x, int y, bool filled, bool hovered);

    // ---- Fonts by role (null when their resource is missing)
    kr_font* fontBold13() const { return fonts_[kBold13]; }
    kr_font* fontLight16() const { return fonts_[kLight16]; }
    kr_font* fontLight11() const { return fonts_[kLight11]; }
    kr_font* fontBlack21() const { return fonts_[kBlack21]; }
    kr_font* fontRegular13() const { return fonts_[kRegular13]; }

    // ---- State the widgets and tests read
    const std::vector<Widget*>& widgets() const { return widgets_; }
    Widget* hoveredWidget() const { return hovered_; }
    Widget* captureWidget() const { return capture_; }
    int cursorX() const { return cursor_x_; }
    int cursorY() const { return cursor_y_; }
    bool isPlayerActive() const { return player_active_; }
    // Taken from the context at the start of every draw; 0 before the first.
    int screenWidth() const { return screen_width_; }
    int screenHeight() const { return screen_height_; }
    const TextureTile& tile(GuiTile which) const { return tiles_[static_cast<size_t>(which)]; }
    const GuiClock& clock() const { return clock_; }
    GuiProgressBar& progressBar() { return progress_bar_; }
    StateNotifications& stateNotifications() { return state_notifications_; }
    ui_tips_and_tricks& tips() { return tips_; }
    const NotificationStrips& notificationStrips() const { return strips_; }

private:
    enum FontRole { kBold13, kLight16, kLight11, kBlack21, kRegular13, kFontCount };

    struct WidgetHandle {
        Widget* widget;
        uint64_t serial;
    };

    // True while the widget is registered and is the one the handle was taken of.
    bool isLive(const WidgetHandle& handle) const;
    void refreshHover();
    void moveCursor(int dx, int dy);
    void routeMouseButtons(const kr_input_state& state);
    void routeWidgetButtons(const kr_input_state& state);
    void deleteAllWidgets();
    void deleteExperimentButtons();
    void drawRemainingTime(kr_context* context);
    void drawModalBackdrop(kr_context* context);
    TextureTile& mutableTile(GuiTile which) { return tiles_[static_cast<size_t>(which)]; }

    // Modal building blocks (player_gui_modal.cpp). Every widget they make joins the modal's
    // list, which owns it.
    template <class W, class... Args>
    W* makeModalWidget(Args&&... args);
    void beginModal();
    Image* addModalIcon(int icon);
    // Null when there is no picture or it does not decode.
    Image* addModalPicture(const std::string& png);
    void addFaqLink();
    Table* addButtonTable(const std::vector<ModalButton>& buttons);
    // A centred one-column table of the parts in order (null parts are skipped).
    Table* addColumn(int rows, const std::vector<Widget*>& parts);
    void finishModal(kr_context* context, Table* button_table);

    GuiClock clock_;
    CommandSignal command_signal_;
    GUILanguageTable language_;
    std::array<TextureTile, static_cast<size_t>(GuiTile::Count)> tiles_;
    TextureTileExt modal_picture_;
    std::array<kr_font*, kFontCount> fonts_{};
    int screen_width_ = 0;
    int screen_height_ = 0;
    bool player_active_ = false;
    int cursor_x_ = 0;
    int cursor_y_ = 0;

    std::vector<Widget*> widgets_;  // not owned: each widget's creator owns it
    uint64_t next_serial_ = 1;
    Widget* capture_ = nullptr;
    Widget* hovered_ = nullptr;

    bool modal_open_ = false;
    int first_modal_widget_ = -1;
    std::vector<std::unique_ptr<Widget>> modal_widgets_;

    NotificationStrips strips_;
    bool show_remaining_time_ = false;
    int remaining_seconds_ = 0;
    bool badge_visible_ = false;

    GuiProgressBar progress_bar_;
    StateNotifications state_notifications_;
    ui_tips_and_tricks tips_;
    bool gamepad_present_ = false;

    // The experiment offer and tip; both keep their state for the GUI's (the run's) lifetime.
    std::unique_ptr<ui_button_draft> experiment_accept_;
    std::unique_ptr<ui_button_draft> experiment_decline_;
    unsigned offer_fade_ = 0;
    bool offer_fade_saturated_ = false;
    bool offer_captions_chosen_ = false;
    std::string offer_accept_caption_;
    std::string offer_decline_caption_;
    double tip_position_ = 0.0;
    bool tip_fully_shown_ = false;
    double tip_time_ = 0.0;
};
