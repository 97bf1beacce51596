/*
 * Turns input snapshots into widget events and paints the interface in layers. A snapshot first
 * moves the cursor and so picks the hovered widget, which then gets the mouse buttons; pad buttons
 * and hot keys are offered to all registered widgets. Commands come back through onCommand, which
 * may delete widgets in the middle of routing, so handles pair a pointer with a serial and are
 * checked again after events. draw records the screen size that cursor clamping uses later, then
 * paints from the badge up to the strips and tips.
 */
#include "ui/player_gui.h"

#include <algorithm>
#include <cstdio>

#include "input/input_state.h"
#include "input/input_transitions.h"
#include "input/scan_codes.h"
#include "resource/resource_manager.h"
#include "ui/button.h"
#include "ui/widget.h"

namespace {

constexpr uint32_t kWhite = 0xffffffff;
constexpr int kRoutedMouseButtons = 8;

// The order must match GuiTile, since initialize loads by index; the assertion below catches a
// wrong count but not two swapped names.
const char* const kTileDescriptors[] = {
    "cursor.txt",          "button.txt",          "button-ext.txt",       "star.txt",
    "circle.txt",          "modal_bg.txt",        "msgicon.txt",          "hotkeys-icons-kb.txt",
    "hotkeys-icons-gp.txt", "keyboard.txt",       "mouse.txt",            "exclamation-mark.txt",
    "note.txt",            "time_bg.txt",         "time.txt",             "experiment-tip.txt",
    "experiment-info.txt", "experiment-info-usa.txt", "experiment-button.txt",
};
static_assert(sizeof kTileDescriptors / sizeof kTileDescriptors[0] == static_cast<size_t>(GuiTile::Count),
              "one descriptor per GUI tile");

struct FontSpec {
    const char* resource;
    int pixel_height;
};
// In FontRole order.
const FontSpec kFonts[] = {{kFontBold, 13}, {kFontLight, 16}, {kFontLight, 11}, {kFontBlack, 21}, {kFontRegular, 13}};

// The key alias of hot keys: Enter and keypad Enter stand for each other.
int aliasOf(int key)
{
    if (key == scan_code::kEnter)
        return scan_code::kKeypadEnter;
    if (key == scan_code::kKeypadEnter)
        return scan_code::kEnter;
    // 0 is a key that keyWentDown rejects, so a key without an alias matches nothing extra.
    return 0;
}

// Key 0 is no key: it reports lock-key changes.
bool keyWentDown(const kr_input_state& state, int key)
{
    return key > 0 && kr_input::key_went_down(state, static_cast<uint32_t>(key));
}

// The upper bound is applied only once the screen size is known: before the first draw it is
// 0, and [0, -1] is no range at all.
int clampToScreen(int value, int screen_size)
{
    // On a screen 1280 wide, -5 becomes 0 and 1300 becomes 1279.
    value = std::max(value, 0);
    return screen_size > 0 ? std::min(value, screen_size - 1) : value;
}

}  // namespace

PlayerGUI::PlayerGUI() : PlayerGUI(Dependencies{}) {}

// An empty clock is replaced by the steady clock. The tips get a function that reads language_ at
// each call, so they follow a later language change; language_ is declared before tips_ and
// therefore outlives it.
PlayerGUI::PlayerGUI(Dependencies dependencies)
    : clock_(dependencies.clock ? std::move(dependencies.clock) : GuiClock(std::chrono::steady_clock::now)),
      tips_([this](GUIText id) { return language_.text(id); }, std::move(dependencies.random))
{
    // Not the same flag as player_active_, which setActive controls and which starts false.
    active_ = true;
}

PlayerGUI::~PlayerGUI()
{
    // Done in the body, while all members still exist, because removing a widget changes widgets_,
    // capture_ and hovered_.
    deleteAllWidgets();
}

// ---- Life cycle ----------------------------------------------------------------------------

void PlayerGUI::initialize(kr_context* context, ResourceManager& resources)
{
    // Fonts and tiles are loaded before anything below, which is handed the font pointers as they
    // are at that moment.
    for (size_t role = 0; role < kFontCount; ++role)
        fonts_[role] = loadGuiFont(context, resources, kFonts[role].resource, kFonts[role].pixel_height);
    for (size_t index = 0; index < tiles_.size(); ++index)
        tiles_[index].load(context, resources, kTileDescriptors[index]);
    modal_picture_.bind(context, &resources);
    // The strips keep these tile addresses. They stay valid because tiles_ is a fixed array inside
    // this object.
    strips_.bind(NotificationStrips::Pictures{&tile(GuiTile::Note), &tile(GuiTile::StripKeyboard),
                                              &tile(GuiTile::StripMouse), &tile(GuiTile::StripExclamation),
                                              &tile(GuiTile::BadgeBackground)},
                 fontRegular13());
    progress_bar_.initialize(context, resources);
    // Both captions are looked up here, so the language has to be set before initialize.
    state_notifications_.build(context, resources, fontRegular13(), text(GUIText::LOW_NETWORK_QUALITY),
                               text(GUIText::LOW_PERFOMANCE));
    tips_.initialize(context, resources);
}

void PlayerGUI::release(kr_context* context, ResourceManager& resources)
{
    // Widgets go first: an image in a modal may draw from a copy of a tile whose surface is
    // returned below.
    deleteAllWidgets();
    state_notifications_.release(context, resources);
    for (kr_font*& font : fonts_)
        kr_context_destroy_font(context, &font);
    for (TextureTile& tile : tiles_)
        tile.release(context, resources);
    modal_picture_.release();
    strips_.clear();
    // Drops the pointer to the font destroyed above; initialize binds the strips again.
    strips_.bind(NotificationStrips::Pictures{}, nullptr);
    progress_bar_.release(context, resources);
    tips_.release(context, resources);
}

void PlayerGUI::deleteAllWidgets()
{
    // The modal and the experiment offer own theirs; any widget still registered after them
    // was left behind by its creator.
    closeModal();
    deleteExperimentButtons();
    // The loop relies on a widget taking itself off the list through removeWidget when deleted;
    // otherwise the same front pointer would be deleted again.
    while (!widgets_.empty())
        delete widgets_.front();
}

void PlayerGUI::onUpdate(double dt)
{
    // The index is compared with the current size each time, so a widget added during an update
    // does not invalidate the loop as it could an iterator.
    for (size_t index = 0; index < widgets_.size(); ++index)
        widgets_[index]->update(dt);
    strips_.update(dt);
    // An embedded bar is skipped here and in draw alike, which leaves both jobs to the code that
    // embeds it.
    if (!progress_bar_.isEmbedded())
        progress_bar_.update(dt);
    tips_.update(dt);
}

void PlayerGUI::draw(kr_context* context)
{
    // Read first, because the badge, the layouts and the backdrop below all use this size.
    kr_context_get_screen_size(context, &screen_width_, &screen_height_);
    drawRemainingTime(context);
    if (progress_bar_.isActive() && !progress_bar_.isEmbedded())
        progress_bar_.draw(context);
    // drawRemainingTime has just set badge_visible_ for this frame, so the order matters. A badge
    // 60 pixels high moves the notes down to 72.
    const int notes_top = badge_visible_ ? tile(GuiTile::BadgeBackground).getFrameHeight() + kBadgeMargin : 0;
    state_notifications_.draw(context, screen_width_, notes_top);

    bool backdrop_drawn = false;
    for (size_t index = 0; index < widgets_.size(); ++index) {
        // The backdrop goes between the older widgets and the modal's own. The test stands before
        // the visibility check, so a hidden first modal widget still brings it up.
        if (modal_open_ && static_cast<int>(index) == first_modal_widget_) {
            drawModalBackdrop(context);
            backdrop_drawn = true;
        }
        Widget* widget = widgets_[index];
        if (!widget->isVisible())
            continue;
        // Layout is redone with this frame's screen size just before drawing; a hidden widget gets
        // none until it is shown.
        widget->layout(screen_width_, screen_height_, context);
        widget->draw(context);
    }
    // Reached when no widget stands at the modal's first index, as when the modal has none.
    if (modal_open_ && !backdrop_drawn)
        drawModalBackdrop(context);

    // Strips and tips come last, so they stay visible above an open modal.
    strips_.draw(context, screen_width_);
    if (tips_.isActive())
        tips_.draw(context);
}

void PlayerGUI::drawModalBackdrop(kr_context* context)
{
    kr_context_set_color(context, 0xff000000);
    // Reaches 20 pixels past each side: a 1280 by 720 screen gets 1320 by 760 from (-20, -20),
    // which keeps the picture's border off the screen.
    tile(GuiTile::ModalBackdrop).drawFrameStretched(context, -20, -20, screen_width_ + 40, screen_height_ + 40, 0);
}

void PlayerGUI::drawRemainingTime(kr_context* context)
{
    // Rounds up to started minutes: 60 seconds give 1 and 61 give 2. So the badge appears at 3600
    // seconds, while 3601 still count as 61 minutes.
    int minutes = remaining_seconds_ / 60;
    if (remaining_seconds_ % 60 != 0)
        ++minutes;
    badge_visible_ = show_remaining_time_ && minutes <= kBadgeThresholdMinutes;
    if (!badge_visible_)
        return;
    const TextureTile& background = tile(GuiTile::BadgeBackground);
    const TextureTile& clock = tile(GuiTile::BadgeClock);
    kr_context_set_color(context, kWhite);
    const int background_x = screen_width_ - background.getFrameWidth() - kBadgeMargin;
    background.drawCurrentFrame(context, background_x, kBadgeMargin);

    // The clock is centred in the badge. background_x already includes the margin, whereas the
    // vertical sum has to add it.
    const int x1 = background_x + (background.getFrameWidth() - clock.getFrameWidth(0)) / 2;
    const int y1 = (background.getFrameHeight() - clock.getFrameHeight(0)) / 2 + kBadgeMargin;
    // Full at the threshold, one step less per minute; 360 degrees (no time left) draws nothing.
    clock.drawRadial(context, x1, y1, (kBadgeThresholdMinutes - minutes) * (360 / kBadgeThresholdMinutes));

    char text[16];
    std::snprintf(text, sizeof text, "%i", minutes);
    kr_context_set_text_color(context, kWhite);
    // Centring uses the measured size, so one and two digits both sit in the middle of the clock.
    const TextSize size = measureText(context, text, fontBold13());
    drawTextBox(context, text, fontBold13(), x1 + (clock.getFrameWidth() - size.width) / 2,
                y1 + (clock.getFrameHeight() - size.height) / 2, size.width, size.height, 0);
}

// ---- Widgets, hover and input --------------------------------------------------------------

void PlayerGUI::addWidget(Widget* widget)
{
    // Serials only grow and are not handed out twice. Appending puts the widget on top: it is
    // drawn last and hit first.
    widget->setSerial(next_serial_++);
    widgets_.push_back(widget);
}

// Only compares the pointer and never reads the widget, so it can be called during destruction.
// Clearing capture_ and hovered_ keeps later input from reaching a deleted widget.
void PlayerGUI::removeWidget(Widget* widget)
{
    widgets_.erase(std::remove(widgets_.begin(), widgets_.end(), widget), widgets_.end());
    if (capture_ == widget)
        capture_ = nullptr;
    if (hovered_ == widget)
        hovered_ = nullptr;
}

// Catches a reused address: if widget 7 is deleted and widget 8 is allocated in its place, a
// handle with serial 7 no longer matches.
bool PlayerGUI::isLive(const WidgetHandle& handle) const
{
    // The serial is read only after the pointer was found among the live widgets.
    return handle.widget != nullptr && std::find(widgets_.begin(), widgets_.end(), handle.widget) != widgets_.end() &&
           handle.widget->serial() == handle.serial;
}

Widget* PlayerGUI::findWidgetAt() const
{
    // A captured widget wins wherever the cursor is, even when it is hidden, disabled or below a
    // modal.
    if (capture_ != nullptr)
        return capture_;
    // Runs from the top widget down; testing before the decrement keeps the unsigned index from
    // wrapping, also on an empty list. With seven widgets and the modal starting at 4, it tries 6,
    // 5 and 4, then stops.
    for (size_t index = widgets_.size(); index-- > 0;) {
        Widget* widget = widgets_[index];
        if (widget->isVisible() && widget->isEnabled() && widget->contains(cursor_x_, cursor_y_))
            return widget;
        // Widgets below an open modal are never hit.
        if (modal_open_ && static_cast<int>(index) <= first_modal_widget_)
            break;
    }
    return nullptr;
}

void PlayerGUI::refreshHover()
{
    // Without a hovered widget routeMouseButtons has no target, so an inactive player's refresh
    // also stops clicks.
    if (!player_active_) {
        hovered_ = nullptr;
        return;
    }
    hovered_ = findWidgetAt();
    // Sent on each refresh, even when the hovered widget is the same as before.
    if (hovered_ != nullptr)
        hovered_->onMouseMove(cursor_x_, cursor_y_);
}

void PlayerGUI::setActive(bool active)
{
    player_active_ = active;
    // Hover is settled at once rather than at the next mouse movement.
    refreshHover();
}

void PlayerGUI::setCursorPosition(int x, int y)
{
    // Taken as given, without the screen limits moveCursor applies, so it also works before the
    // first draw.
    cursor_x_ = x;
    cursor_y_ = y;
    refreshHover();
}

void PlayerGUI::setCaptureWidget(Widget* widget)
{
    if (widget == capture_)
        return;
    if (capture_ == hovered_)
        hovered_ = nullptr;
    // Set before the search, because findWidgetAt returns the captured widget. Passing null ends
    // the capture, and hover goes to whatever lies under the cursor now.
    capture_ = widget;
    hovered_ = capture_ != nullptr ? capture_ : findWidgetAt();
}

void PlayerGUI::moveCursor(int dx, int dy)
{
    // Mouse counts are doubled: a dx of 15 moves the cursor from 100 to 130.
    cursor_x_ = clampToScreen(cursor_x_ + dx * kMouseSpeed, screen_width_);
    cursor_y_ = clampToScreen(cursor_y_ + dy * kMouseSpeed, screen_height_);
    refreshHover();
}

bool PlayerGUI::processInput(const kr_input_state& state)
{
    // With no widgets the cursor stays put as well; drawCursor hides it in that case.
    if (widgets_.empty())
        return modal_open_;
    // Movement comes before the buttons, so a click in the same snapshot lands on the widget under
    // the new position.
    if (state.mouse_dx != 0 || state.mouse_dy != 0)
        moveCursor(state.mouse_dx, state.mouse_dy);
    routeMouseButtons(state);
    routeWidgetButtons(state);
    // Read after routing: if a click closed the modal and nothing opened another, the answer is
    // already false.
    return modal_open_;
}

void PlayerGUI::routeMouseButtons(const kr_input_state& state)
{
    if (hovered_ == nullptr)
        return;
    // The target is fixed for the whole snapshot, so a widget that turns up under the cursor after
    // a command gets none of these clicks.
    const WidgetHandle target{hovered_, hovered_->serial()};
    for (int button = 0; button < kRoutedMouseButtons; ++button) {
        const auto route = [&](bool press) {
            // The previous event may have run a command that deleted the widget.
            if (!isLive(target))
                return;
            if (press)
                target.widget->onMouseDown(button, cursor_x_, cursor_y_);
            else
                target.widget->onMouseUp(button, cursor_x_, cursor_y_);
        };
        // Every press and release in the order they happened: a click within one step is a
        // press and a release, not a bare release.
        kr_input::replay_transitions(state.mouse_button_transitions[button], state.mouse_button_states[button] != 0,
                                     route);
        if (!isLive(target))
            return;
    }
}

void PlayerGUI::routeWidgetButtons(const kr_input_state& state)
{
    // The widgets of this moment: a command may delete any of them (closing a modal) or create
    // new ones (the next modal), which must not take the same key press.
    std::vector<WidgetHandle> targets;
    targets.reserve(widgets_.size());
    for (Widget* widget : widgets_)
        targets.push_back(WidgetHandle{widget, widget->serial()});

    for (const WidgetHandle& target : targets) {
        if (!isLive(target))
            continue;
        const int button = target.widget->gamepadButton();
        // A negative number means no button; the range check comes before the value is used on a
        // pad's state.
        if (button >= 0 && button < static_cast<int>(KR_INPUT_GAMEPAD_BUTTON_COUNT)) {
            for (const kr_gamepad_state& pad : state.gamepads) {
                // Pads are checked one by one, so the same button going down on two pads gives two
                // events while the widget lives.
                if (kr_input::button_went_down(pad, static_cast<uint32_t>(button))) {
                    target.widget->onGamepadButton(button);
                    if (!isLive(target))
                        break;
                }
            }
        }
        // The break above leaves only the pad loop; without this second check hotKey would be
        // called on a deleted widget.
        if (!isLive(target))
            continue;
        const int key = target.widget->hotKey();
        // The widget gets its own key even when the alias was pressed: one bound to Enter sees
        // Enter on a keypad press. Both going down in one step still make a single event.
        if (key != 0 && (keyWentDown(state, key) || keyWentDown(state, aliasOf(key))))
            target.widget->onHotKey(key);
    }
}

// Leaves the snapshot unchanged; this class acts on input through processInput.
void PlayerGUI::emulate(kr_input_state&, double) {}

void PlayerGUI::drawCursor(kr_context* context)
{
    if (!player_active_ || widgets_.empty())
        return;
    kr_context_set_color(context, kWhite);
    tile(GuiTile::Cursor).drawFrame(context, cursor_x_, cursor_y_, 0);
}

// ---- Commands, language, notices ------------------------------------------------------------

void PlayerGUI::onCommand(int command)
{
    // Closing comes before the signal, so a slot that opens a new modal does not have it closed
    // again. The caller may be a widget of the closed modal, so it must not touch itself after
    // this call; the id is held by value and survives.
    if (command >= 0 && command <= kGuiCommandLastClosing && modal_open_)
        closeModal();
    command_signal_(command);
}

// GCC 12 reports boost::optional inside signals2's connect as maybe uninitialised (a known false
// positive of its inliner); connecting here keeps the report out of every caller.
#if !defined(__clang__)  // clang has no such warning
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
boost::signals2::connection PlayerGUI::connectCommand(const std::function<void(int)>& slot)
{
    return command_signal_.connect(slot);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool PlayerGUI::setLanguage(GUILanguage language, kr_context* context, ResourceManager& resources)
{
    return language_.setLanguage(language, context, resources);
}

void PlayerGUI::notify(kr_context* context, const std::string& text, int icon_type)
{
    strips_.queue(context, text, icon_type);
}

void PlayerGUI::setProgress(int percent, const std::string& text, bool show_percent)
{
    progress_bar_.setProgress(percent, text);
    progress_bar_.setShowPercent(show_percent);
}

// ---- The change-subscription experiment ------------------------------------------------------

void PlayerGUI::deleteExperimentButtons()
{
    experiment_accept_.reset();
    experiment_decline_.reset();
}

void PlayerGUI::drawExperimentOffer(kr_context* context, double dt, bool show, int variant)
{
    // Hiding the offer or opening a modal restarts the fade from 0 next time; the chosen captions
    // are kept.
    if (!show || modal_open_) {
        deleteExperimentButtons();
        offer_fade_ = 0;
        offer_fade_saturated_ = false;
        return;
    }
    // Counts whole milliseconds up to 255, about a quarter of a second. At 60 frames a second each
    // frame adds 16, and the sixteenth reaches 256.
    offer_fade_ += static_cast<unsigned>(dt * 1000);
    if (offer_fade_saturated_ || offer_fade_ > 255) {
        // The value is shifted into the top byte as alpha; an unclamped 256 would shift out and
        // give a fully transparent frame.
        offer_fade_ = 255;
        offer_fade_saturated_ = true;
    }
    int width = 0;
    int height = 0;
    kr_context_get_screen_size(context, &width, &height);
    kr_context_set_color(context, offer_fade_ << 24);
    tile(GuiTile::ModalBackdrop).drawFrameStretched(context, -20, -20, width + 40, height + 40, 0);

    kr_context_set_color(context, (offer_fade_ << 24) | 0xffffff);
    const TextureTile& info = tile(GuiTile::ExperimentInfo);
    // Position comes from ExperimentInfo for all variants, so the picture for variant 2 shares its
    // corner and the button offsets fit both.
    const int left = (width - info.getFrameWidth()) / 2;
    const int top = (height - info.getFrameHeight()) / 2;
    if (variant == 2)
        tile(GuiTile::ExperimentInfoUsa).drawFrame(context, left, top, 0);
    else
        info.drawFrame(context, left, top, variant);

    // Button offsets count from the picture's corner: on a 1280-wide screen a 500-wide picture
    // starts at 390, which puts accept at 628 and decline at 423.
    const int buttons_y = top + 486;
    // Existing buttons are moved each frame, so they follow a change of screen size; if either is
    // missing, both are made anew.
    if (experiment_accept_ && experiment_decline_) {
        experiment_accept_->setX(left + 238);
        experiment_accept_->setY(buttons_y);
        experiment_decline_->setX(left + 33);
        experiment_decline_->setY(buttons_y);
    } else {
        deleteExperimentButtons();
        // Chosen at the first creation only: buttons made later keep these captions even if the
        // variant differs.
        if (!offer_captions_chosen_) {
            offer_captions_chosen_ = true;
            offer_accept_caption_ = variant == 0 ? "Беру Неделю" : "I'll take it!";
            offer_decline_caption_ = variant == 0 ? "Вернусь позже" : "Later";
        }
        experiment_accept_ = std::make_unique<ui_button_draft>(this, offer_accept_caption_, GUI_COMMAND_OK, left + 238,
                                                               buttons_y, 1);
        experiment_decline_ = std::make_unique<ui_button_draft>(this, offer_decline_caption_, GUI_COMMAND_DECLINE,
                                                                left + 33, buttons_y, 0);
    }
    // The fade is at most 255 here, so the cast loses nothing and the buttons appear together with
    // the picture.
    experiment_accept_->setAlpha(static_cast<uint8_t>(offer_fade_));
    experiment_decline_->setAlpha(static_cast<uint8_t>(offer_fade_));
}

void PlayerGUI::drawExperimentTip(kr_context* context, double dt, int variant)
{
    constexpr double kSlideRate = 4.0 / 3.0;
    constexpr double kShownSeconds = 20.0;
    // Slides in for 0.75 seconds, waits 20 seconds, then slides out at the same rate. Nothing here
    // resets the state, so the tip runs once for this object.
    if (!tip_fully_shown_) {
        if (tip_position_ <= 1.0)
            tip_position_ += dt * kSlideRate;
        if (tip_position_ > 1.0)
            tip_fully_shown_ = true;
    } else {
        tip_time_ += dt;
        // Position goes on falling below 0, which only moves the tip further under the screen.
        if (tip_time_ > kShownSeconds)
            tip_position_ -= dt * kSlideRate;
    }
    int width = 0;
    int height = 0;
    kr_context_get_screen_size(context, &width, &height);
    const TextureTile& tip = tile(GuiTile::ExperimentTip);
    // A step may carry the position past 1, so the height is capped. On a 720-high screen a
    // 200-high tip stands at 620 halfway and at 520 when fully shown.
    const int y = tip_position_ <= 1.0 ? height - static_cast<int>(tip.getFrameHeight() * tip_position_)
                                       : height - tip.getFrameHeight();
    kr_context_set_color(context, kWhite);
    tip.drawFrame(context, (width - tip.getFrameWidth()) / 2, y, variant != 0 ? 1 : 0);
}

// ---- Drawing helpers ----------------------------------------------------------------------

void PlayerGUI::drawButton(kr_context* context, int x, int y, int style, bool pressed, bool hovered, bool enabled)
{
    int frame = 0;
    // Pressed wins over hovered. When idle, style 1 shares frame 0 with the pressed look and other
    // styles use 2; a disabled button ignores both flags.
    if (enabled)
        frame = pressed ? 0 : hovered ? 1 : style == 1 ? 0 : 2;
    else
        frame = style == 1 ? 4 : 3;
    kr_context_set_color(context, kWhite);
    tile(GuiTile::Button).drawFrame(context, x, y, frame);
}

void PlayerGUI::drawDraftButton(kr_context* context, int x, int y, bool pressed, int style, bool hovered,
                                uint8_t alpha)
{
    kr_context_set_color(context, (uint32_t(alpha) << 24) | 0xffffff);
    // Here hovered wins over pressed, the reverse of drawButton. Frame 2 is left for style 0 at
    // rest.
    const int frame = hovered ? 1 : (!pressed && style == 0) ? 2 : 0;
    tile(GuiTile::ExperimentButton).drawFrame(context, x, y, frame);
}

void PlayerGUI::drawButtonExt(kr_context* context, int x, int y, bool pressed, bool hovered)
{
    kr_context_set_color(context, kWhite);
    // The hover frame gives way while the button is held down.
    tile(GuiTile::ButtonExt).drawFrame(context, x, y, hovered && !pressed ? 1 : 0);
}

void PlayerGUI::drawHotkeyIcon(kr_context* context, int x, int y, int gamepad_frame, int keyboard_frame)
{
    kr_context_set_color(context, kWhite);
    // With a gamepad present, a negative gamepad frame means no icon at all; the keyboard icon
    // does not step in.
    if (gamepad_present_) {
        if (gamepad_frame >= 0)
            tile(GuiTile::HotkeysGamepad).drawFrame(context, x, y, gamepad_frame);
    } else if (keyboard_frame >= 0) {
        tile(GuiTile::HotkeysKeyboard).drawFrame(context, x, y, keyboard_frame);
    }
}

void PlayerGUI::drawButtonText(kr_context* context, const std::string& text, int x, int y, int width, int height,
                               uint32_t colour, int mode)
{
    // The font below is the one measureButtonText uses, so sizes measured there fit the text drawn
    // here.
    kr_context_set_text_color(context, colour);
    drawTextBox(context, text, fontBold13(), x, y, width, height, mode);
}

void PlayerGUI::measureButtonText(kr_context* context, const std::string& text, int* width, int* height, bool wrap)
{
    // The length passed is in bytes, not characters, which differ for non-Latin text in UTF-8.
    kr_context_measure_text(context, text.data(), static_cast<int>(text.size()), fontBold13(), width, height,
                            wrap ? 1 : 0);
}

TextSize PlayerGUI::measureButtonText(kr_context* context, const std::string& text, bool wrap)
{
    return measureText(context, text, fontBold13(), wrap ? 1 : 0);
}

void PlayerGUI::drawCircle(kr_context* context, int x, int y, uint32_t colour)
{
    kr_context_set_color(context, colour);
    tile(GuiTile::Circle).drawFrame(context, x, y, 0);
}

void PlayerGUI::drawRatingStar(kr_context* context, int x, int y, bool filled, bool hovered)
{
    // An empty star is drawn at a quarter of full opacity; hovering shows it in full even when it
    // is not filled.
    kr_context_set_color(context, filled || hovered ? kWhite : 0x40ffffff);
    const TextureTile& star = tile(GuiTile::Star);
    const int width = star.getFrameWidth(0);
    // A resting star is 80 percent of the frame and centred in the full square, so hovering makes
    // it grow in place: width 30 gives side 24, inset by 3.
    const int side = hovered ? width : static_cast<int>(width * 0.8);
    star.drawFrameStretched(context, x + (width - side) / 2, y + (width - side) / 2, side, side, 0);
}
