/*
 * Draws three kinds of GUI button and turns their activation into commands. The constructor
 * derives the hot key and icons from the command id, and gamepad and keyboard input both end in
 * onActivate(), which hands the command to the PlayerGUI. Drawing also goes through the owner,
 * with the caption last so that it lies on top. The pressed and hovered states only change the
 * look.
 */
#include "ui/button.h"

#include "input/scan_codes.h"
#include "ui/components/gui_text.h"
#include "ui/player_gui.h"

namespace {

constexpr uint32_t kCaptionColour = 0xffffffff;
constexpr uint32_t kDisabledCaptionColour = 0xff2c333e;
// Captions wider than this are centred in the part of the button left of the hot-key icon.
constexpr int kNarrowCaption = 100;

struct DefaultHotKey {
    int gamepad_button;
    int gamepad_frame;
    int key;
    int keyboard_frame;
};

// Null for commands without a hot key.
const DefaultHotKey* defaultHotKeyOf(int command)
{
    static const DefaultHotKey kCancel{1, 1, scan_code::kEscape, 1};
    static const DefaultHotKey kHelp{2, 2, scan_code::kF1, 2};
    // The two icon frames are separate numbers and need not match: here the gamepad icon is frame
    // 3 and the keyboard icon frame 4.
    static const DefaultHotKey kThirteen{3, 3, scan_code::kSpace, 4};
    static const DefaultHotKey kConfirm{0, 0, scan_code::kEnter, 0};
    // Command 6 and ids outside 0 to 16 reach the default and get no hot key.
    switch (command) {
    case 0:
    case 3:
    case 10:
        return &kCancel;
    case 7:
        return &kHelp;
    case 13:
        return &kThirteen;
    case 1:
    case 2:
    case 4:
    case 5:
    case 8:
    case 9:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
        return &kConfirm;
    default:
        return nullptr;
    }
}

}  // namespace

Button::Button(PlayerGUI* owner, std::string caption, int command, int x, int y, int style)
    : Widget(owner), caption_(std::move(caption)), style_(style)
{
    command_ = command;
    x_ = x;
    y_ = y;
    setSize(kWidth, kHeight);
    // Reads command_, so it must follow the assignment above.
    assignDefaultHotKey();
}

void Button::assignDefaultHotKey()
{
    // Without an entry the fields keep the values they had, so a changed command_ would not clear
    // an earlier hot key.
    if (const DefaultHotKey* hot_key = defaultHotKeyOf(command_)) {
        gamepad_button_ = hot_key->gamepad_button;
        gamepad_icon_frame_ = hot_key->gamepad_frame;
        hot_key_ = hot_key->key;
        keyboard_icon_frame_ = hot_key->keyboard_frame;
    }
}

void Button::onActivate()
{
    // Must stay the last statement here and in the callers, since the command may delete this
    // button and no member may be touched afterwards.
    if (enabled_ && visible_)
        owner_->onCommand(command_);
}

void Button::onGamepadButton(int)
{
    onActivate();
}

void Button::onHotKey(int)
{
    onActivate();
}

bool Button::isHovered() const
{
    return owner_->hoveredWidget() == this;
}

void Button::drawHotkeyIcon(kr_context* context) const
{
    // For a 251 x 40 button the icon starts at x_ + 216 and y_ + 5, which leaves 5 pixels free on
    // its right.
    owner_->drawHotkeyIcon(context, x_ + width_ - kIconWidth - 5, y_ + (height_ - kIconHeight) / 2,
                           gamepad_icon_frame_, keyboard_icon_frame_);
}

void Button::draw(kr_context* context)
{
    owner_->drawButton(context, x_, y_, style_, pressed_inside_, isHovered(), enabled_);
    drawHotkeyIcon(context);
    const TextSize size = owner_->measureButtonText(context, caption_, false);
    // A caption 80 wide is centred on the whole button and starts at x_ + 85; one 120 wide is
    // centred in the 221 pixels beside the icon and starts at x_ + 50.
    int cx = size.width <= kNarrowCaption ? x_ + width_ / 2 - size.width / 2
                                          : x_ + (width_ - kIconWidth) / 2 - size.width / 2;
    int cy = y_ + height_ / 2 - size.height / 2;
    // The caption moves one pixel right and down with the press.
    if (pressed_inside_) {
        ++cx;
        ++cy;
    }
    owner_->drawButtonText(context, caption_, cx, cy, 0, 0, enabled_ ? kCaptionColour : kDisabledCaptionColour, 0);
}

ui_button_draft::ui_button_draft(PlayerGUI* owner, std::string caption, int command, int x, int y, int style)
    : Button(owner, std::move(caption), command, x, y, style)
{
    // The base constructor has already set 251 x 40; the constants named here are this class's own
    // and replace that size.
    setSize(kWidth, kHeight);
}

// The base constructor still assigns a hot key from the command; this empty override and the next
// keep it from activating the button.
void ui_button_draft::onGamepadButton(int) {}

void ui_button_draft::onHotKey(int) {}

void ui_button_draft::draw(kr_context* context)
{
    // alpha_ goes to the frame alone, so the caption stays at full strength while the frame fades.
    owner_->drawDraftButton(context, x_, y_, pressed_inside_, style_, isHovered(), alpha_);
    const TextSize size = owner_->measureButtonText(context, caption_, false);
    const int press = pressed_inside_ ? 1 : 0;
    owner_->drawButtonText(context, caption_, x_ + width_ / 2 - size.width / 2 + press,
                           y_ + height_ / 2 - size.height / 2 + press, 0, 0, kCaptionColour, 0);
}

ButtonExt::ButtonExt(PlayerGUI* owner, std::string caption, std::string second_caption, int command, int x, int y,
                     int style)
    : Button(owner, std::move(caption), command, x, y, style), second_caption_(std::move(second_caption))
{
    setSize(kWidth, kHeight);
}

void ButtonExt::draw(kr_context* context)
{
    owner_->drawButtonExt(context, x_, y_, pressed_inside_, isHovered());
    drawHotkeyIcon(context);
    const int press = pressed_inside_ ? 1 : 0;
    const TextSize first = owner_->measureButtonText(context, caption_, false);
    // The first caption is centred on x_ + 61, the middle of a left part 122 pixels wide.
    owner_->drawButtonText(context, caption_, x_ - first.width / 2 + 61 + press,
                           y_ + height_ / 2 - first.height / 2 + press, 0, 0, kCaptionColour, 0);
    const TextSize second = owner_->measureButtonText(context, second_caption_, false);
    // The right part takes the other 181 pixels (122 + 181 = 303). Less the icon's 30, its middle
    // is 75 further in, so this caption is centred on x_ + 197.
    owner_->drawButtonText(context, second_caption_, x_ + (181 - kIconWidth) / 2 - second.width / 2 + 122 + press,
                           y_ + height_ / 2 - second.height / 2 + press, 0, 0, kCaptionColour, 0);
}
