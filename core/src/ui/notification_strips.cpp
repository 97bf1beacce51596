/*
 * Stacks notices by measuring each one once when it is queued and giving it a fixed distance from
 * the top of the stack. update runs the strips' phases, drops the finished ones and pulls the rest
 * up, while draw only reads the result. The stack height is shared between them: queue places the
 * next strip there, and update lowers it with the offsets. bind has to come before queue, because
 * sizes taken without the pictures and font are not measured again.
 */
#include "ui/notification_strips.h"

#include <algorithm>
#include <cmath>

#include "ui/components/gui_text.h"

namespace {

constexpr int kSegmentOverlap = 5;  // each segment covers the bottom edge of the one above
constexpr int kStripGap = 12;
constexpr int kRightMargin = 12;
constexpr int kTextLeft = 20;
constexpr int kIconRight = 10;
constexpr int kPadding = 30;
constexpr int kTopBelowBadge = 24;
// The rates are progress per second, except kScrollRate, which is the share of the remaining
// distance covered per second.
constexpr double kAppearRate = 8.0;
constexpr double kShowRate = 0.2;
constexpr double kLeaveRate = 4.0;
constexpr double kScrollRate = 8.0;

// A null tile counts as 0 wide, so the layout sums work without a null check of their own.
int frameWidth(const TextureTile* tile, int index = TextureTile::kCurrentFrame)
{
    return tile != nullptr ? tile->getFrameWidth(index) : 0;
}

int frameHeight(const TextureTile* tile, int index = TextureTile::kCurrentFrame)
{
    return tile != nullptr ? tile->getFrameHeight(index) : 0;
}

}  // namespace

// Keeps pointers, not copies, so the tiles and the font must outlive the binding.
void NotificationStrips::bind(const Pictures& pictures, kr_font* font)
{
    pictures_ = pictures;
    font_ = font;
}

// Null means no icon, for unknown types and unbound pictures alike; queue then reserves no room
// and draw skips it.
const TextureTile* NotificationStrips::iconOf(int icon_type) const
{
    switch (icon_type) {
    case 0:
        return pictures_.keyboard;
    case 1:
        return pictures_.mouse;
    case 2:
        return pictures_.exclamation;
    default:
        return nullptr;
    }
}

int NotificationStrips::segmentStep() const
{
    return frameHeight(pictures_.note, 0) - kSegmentOverlap;
}

void NotificationStrips::queue(kr_context* context, const std::string& text, int icon_type)
{
    NotificationStrip strip;
    strip.text = text;
    strip.offset = stack_height_;
    strip.icon_type = icon_type;
    const TextureTile* icon = iconOf(icon_type);
    const int icon_height = frameHeight(icon);
    const int box_width = frameWidth(pictures_.note, 0) - frameWidth(icon) - 40;
    const TextSize size = measureText(context, text, font_, 1, box_width);
    strip.text_width = size.width;
    strip.text_height = size.height;

    // The taller of text and icon decides. With a 45-pixel note frame the step is 40; content 90
    // gives (90 + 39) / 40 = 3 segments, a full height of 125 and an overlap of 35, so the stack
    // grows by 90 + 12 = 102.
    const int content = std::max(size.height, icon_height) + kPadding;
    // The fewest segments that hold the content, computed directly: without the note picture
    // the step is not positive, no count would ever do, and the strip collapses to one segment.
    const int step = segmentStep();
    strip.segments = step > 0 ? std::max(1, (content + step - 1) / step) : 1;
    const int full_height = strip.segments * step + kSegmentOverlap;
    // A single segment is not shortened: it keeps its full frame height even when the content is
    // lower.
    strip.overlap = strip.segments < 2 ? 0 : full_height - content;
    stack_height_ += full_height - strip.overlap + kStripGap;
    strips_.push_back(strip);
}

// A strip changes phase at most once per call, and time left over at a change is dropped.
void NotificationStrips::update(double dt)
{
    for (NotificationStrip& strip : strips_) {
        switch (strip.phase) {
        case NotificationStrip::kAppearing:
            strip.progress += dt * kAppearRate;
            if (strip.progress >= 1.0) {
                strip.phase = NotificationStrip::kShown;
                strip.progress = 0.0;
            }
            break;
        case NotificationStrip::kShown:
            strip.progress += dt * kShowRate;
            if (strip.progress >= 1.0) {
                strip.phase = NotificationStrip::kLeaving;
                // Leaving runs progress backwards from 1, because draw reads it as the share of
                // the strip that has slid in.
                strip.progress = 1.0;
            }
            break;
        case NotificationStrip::kLeaving:
            strip.progress -= dt * kLeaveRate;
            if (strip.progress <= 0.0)
                strip.phase = NotificationStrip::kFinished;
            break;
        default:
            break;
        }
    }
    strips_.erase(std::remove_if(strips_.begin(), strips_.end(),
                                 [](const NotificationStrip& strip) {
                                     return strip.phase == NotificationStrip::kFinished;
                                 }),
                  strips_.end());
    if (strips_.empty())
        stack_height_ = 0;

    // The front strip sits below the top only after older ones were removed. The move slows as the
    // distance shrinks: offset 102 at dt 1/60 gives 13.6, rounded up to 14, and the surplus stays
    // in scroll_ as -0.4 for the next call.
    if (!strips_.empty() && strips_.front().offset > 0) {
        const int first_offset = strips_.front().offset;
        scroll_ += first_offset * dt * kScrollRate;
        const double whole = std::ceil(scroll_);
        scroll_ -= whole;
        // The cap keeps a long dt from lifting the front strip above the top of the stack.
        const int step = static_cast<int>(std::min(whole, static_cast<double>(first_offset)));
        for (NotificationStrip& strip : strips_)
            strip.offset -= step;
        // Lowered by the same step as the offsets, so the next queued strip keeps its gap.
        stack_height_ -= step;
    }
}

void NotificationStrips::draw(kr_context* context, int screen_width) const
{
    const TextureTile* note = pictures_.note;
    const int note_width = frameWidth(note, 0);
    const int step = segmentStep();
    for (const NotificationStrip& strip : strips_) {
        // Room for the badge is left whether or not the badge is showing.
        const int top = frameHeight(pictures_.badge_background) + strip.offset + kTopBelowBadge;
        int x = screen_width - note_width - kRightMargin;
        int alpha = 255;
        if (strip.phase == NotificationStrip::kAppearing || strip.phase == NotificationStrip::kLeaving) {
            // Progress 0 puts the left edge at the screen's edge, out of sight; progress 1 gives
            // the resting place.
            x = screen_width - static_cast<int>(strip.progress * (note_width + kRightMargin));
            alpha = std::clamp(static_cast<int>(strip.progress * 255), 0, 255);
        }
        kr_context_set_color(context, 0xffffffff);
        if (note != nullptr) {
            // The last segment is drawn apart, pulled up by the overlap. With step 40, three
            // segments and overlap 35 they start at 0, 40 and 45, ending at 90. A lone segment is
            // drawn by the loop.
            const int full_segments = strip.segments > 1 ? strip.segments - 1 : 1;
            for (int segment = 0; segment < full_segments; ++segment)
                note->drawFrame(context, x, top + segment * step, 0);
            if (strip.segments > 1)
                note->drawFrame(context, x, top + (strip.segments - 1) * step - strip.overlap, 0);
        }
        const int height = strip.segments * step + kSegmentOverlap - strip.overlap;
        if (const TextureTile* icon = iconOf(strip.icon_type))
            icon->drawCurrentFrame(context, x + note_width - icon->getFrameWidth() - kIconRight,
                                   top + (height - icon->getFrameHeight()) / 2);
        // Only the text takes this alpha; the pictures slide in opaque.
        kr_context_set_text_color(context, (uint32_t(alpha) << 24) | 0xffffff);
        drawTextBox(context, strip.text, font_, x + kTextLeft, top + (height - strip.text_height) / 2,
                    strip.text_width, 0, 1);
    }
}

// The scroll remainder goes too, so a new stack starts from rest; the bound pictures stay.
void NotificationStrips::clear()
{
    strips_.clear();
    stack_height_ = 0;
    scroll_ = 0.0;
}
