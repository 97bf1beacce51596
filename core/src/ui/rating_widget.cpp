/*
 * Turns mouse moves into a hovered star and a press into the chosen value, then draws the row from
 * both.
 */
#include "ui/rating_widget.h"

#include "ui/player_gui.h"

RatingWidget::RatingWidget(PlayerGUI* owner) : Widget(owner) { setSize(kWidth, kHeight); }

bool RatingWidget::onMouseMove(int x, int y)
{
    if (!hovering_) {
        hovering_ = true;
        owner_->setCaptureWidget(this);
    }
    if (contains(x, y)) {
        // An offset of 100 gives 100 / 48 + 1 = 3. The last pixel, 229, gives 5, so the result
        // stays within the five stars.
        hover_ = (x - x_) / kStarPitch + 1;
        return true;
    }
    hovering_ = false;
    owner_->setCaptureWidget(nullptr);
    return false;
}

bool RatingWidget::onMouseDown(int, int, int)
{
    if (hovering_)
        value_ = hover_;
    return true;
}

int RatingWidget::shownStars() const { return hovering_ && hover_ > value_ ? hover_ : value_; }

void RatingWidget::draw(kr_context* context)
{
    const int shown = shownStars();
    for (int star = 0; star < kStars; ++star)
        owner_->drawRatingStar(context, x_ + kStarPitch * star, y_, star < shown, hovering_ && star == hover_ - 1);
}
