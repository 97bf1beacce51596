/*
 * Offers a choice between two circles, one of which is always shown as selected. A press near a
 * circle sets value_ at once, and drawing derives both circles and captions from that one flag.
 * The release only gives back the mouse capture and emits no command.
 */
#include "ui/yes_no_button.h"

#include "ui/gui_texts.h"
#include "ui/player_gui.h"

namespace {
constexpr uint32_t kSelected = 0xFFFFFFFF;
constexpr uint32_t kUnselected = 0x40FFFFFF;
constexpr uint32_t kSelectedCaption = 0xFF000000;
constexpr uint32_t kUnselectedCaption = 0xFFFFFFFF;
}  // namespace

YesNoButton::YesNoButton(PlayerGUI* owner)
    : Widget(owner), yes_caption_(owner->text(GUIText::BTN_YES)), no_caption_(owner->text(GUIText::BTN_NO))
{
    setSize(kWidth, kHeight);
}

// Skips the base tracking, which has no use here because presses never set pressed_.
bool YesNoButton::onMouseMove(int, int) { return true; }

bool YesNoButton::hits(int x, int y, int centre_x) const
{
    const int dx = x - (x_ + centre_x);
    const int dy = y - (y_ + kCentreY);
    // Comparing squares avoids a root: an offset of 3 and 4 gives 25. A point exactly on the
    // radius misses.
    return dx * dx + dy * dy < kHitRadiusSquared;
}

// Takes any button. A press that misses both circles keeps the current choice but still captures
// the mouse.
bool YesNoButton::onMouseDown(int, int x, int y)
{
    if (hits(x, y, kYesCentreX))
        value_ = true;
    else if (hits(x, y, kNoCentreX))
        value_ = false;
    owner_->setCaptureWidget(this);
    return true;
}

bool YesNoButton::onMouseUp(int, int, int)
{
    owner_->setCaptureWidget(nullptr);
    return true;
}

void YesNoButton::draw(kr_context* context)
{
    owner_->drawCircle(context, x_ + kYesCircleX, y_, value_ ? kSelected : kUnselected);
    owner_->drawCircle(context, x_ + kNoCircleX, y_, value_ ? kUnselected : kSelected);
    drawCaption(context, yes_caption_, kYesCentreX, value_);
    drawCaption(context, no_caption_, kNoCentreX, !value_);
}

void YesNoButton::drawCaption(kr_context* context, const std::string& caption, int centre_x, bool selected)
{
    int width = 0;
    int height = 0;
    // Measured first, because centring the caption on centre_x and kCaptionY needs half its size.
    owner_->measureButtonText(context, caption, &width, &height, false);
    owner_->drawButtonText(context, caption, x_ + centre_x - width / 2, y_ + kCaptionY - height / 2, width, height,
                           selected ? kSelectedCaption : kUnselectedCaption, 0);
}
