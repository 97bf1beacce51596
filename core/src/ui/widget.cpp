/*
 * Gives controls their registration, click handling and placement on the screen. A left press
 * captures the mouse through the owner, moves keep track of whether the cursor is still inside,
 * and the release ends the capture and may emit the command. layout() measures first, then
 * positions, then arranges, each step using the result of the one before.
 */
#include "ui/widget.h"

#include "ui/player_gui.h"

// The derived part does not exist yet during this call, so virtual calls made from addWidget would
// reach only the versions in this class.
Widget::Widget(PlayerGUI* owner) : owner_(owner)
{
    owner_->addWidget(this);
}

Widget::~Widget()
{
    owner_->removeWidget(this);
}

bool Widget::contains(int x, int y) const
{
    return x_ <= x && x < x_ + width_ && y_ <= y && y < y_ + height_;
}

// Ends a press without emitting the command.
void Widget::cancelPress()
{
    pressed_ = false;
    pressed_inside_ = false;
    owner_->setCaptureWidget(nullptr);
}

bool Widget::onMouseMove(int x, int y)
{
    const bool inside = contains(x, y);
    if (pressed_)
        pressed_inside_ = inside;
    return inside;
}

bool Widget::onMouseDown(int button, int, int)
{
    // Refuses a second press while one is held. The position is not tested, so the caller must
    // route only presses that hit the widget.
    if (pressed_ || button != kLeftButton)
        return false;
    pressed_inside_ = true;
    pressed_ = true;
    owner_->setCaptureWidget(this);
    return true;
}

bool Widget::onMouseUp(int button, int, int)
{
    if (!pressed_ || button != kLeftButton)
        return false;
    // Kept in a local because the press state and the capture are cleared before the command runs.
    const bool clicked = pressed_inside_;
    pressed_inside_ = false;
    pressed_ = false;
    owner_->setCaptureWidget(nullptr);
    if (clicked && command_ != -1) {
        // May delete this widget: nothing after this call touches it.
        owner_->onCommand(command_);
    }
    return true;
}

void Widget::draw(kr_context*) {}

void Widget::measure(kr_context*) {}

void Widget::arrange(kr_context*) {}

void Widget::update(double) {}

void Widget::onGamepadButton(int) {}

void Widget::onHotKey(int) {}

void Widget::layout(int screen_width, int screen_height, kr_context* context)
{
    measure(context);
    const int width = getWidth();
    const int height = getHeight();
    switch (horizontal_alignment_) {
    case kAlignLeft:
        setX(margin_left_);
        break;
    case kAlignRight:
        setX(screen_width - width - margin_right_);
        break;
    case kAlignCentre:
        // Centres between the margins: on a screen 1920 wide with margins 100 left and 20 right, a
        // widget 200 wide goes to 900 + 100 - 100 = 900.
        setX((screen_width - margin_right_ - margin_left_) / 2 + margin_left_ - width / 2);
        break;
    default:
        break;
    }
    switch (vertical_alignment_) {
    case kAlignTop:
        setY(margin_top_);
        break;
    case kAlignBottom:
        setY(screen_height - height - margin_bottom_);
        break;
    case kAlignMiddle:
        setY((screen_height - margin_bottom_ - margin_top_) / 2 + margin_top_ - height / 2);
        break;
    default:
        break;
    }
    arrange(context);
}

void Widget::setMargins(int left, int top, int right, int bottom)
{
    margin_left_ = left;
    margin_top_ = top;
    margin_right_ = right;
    margin_bottom_ = bottom;
}

void Widget::setAlignment(int horizontal, int vertical)
{
    horizontal_alignment_ = horizontal;
    vertical_alignment_ = vertical;
}

void Widget::setSize(int width, int height)
{
    width_ = width;
    height_ = height;
}
