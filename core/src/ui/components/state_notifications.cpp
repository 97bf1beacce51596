/*
 * Draws small notes stacked at the right edge of the screen, each a background stretched from tile
 * pieces with an optional icon and one text. StateNotifications owns the notes in a map, and build
 * creates, loads and measures them. From then on draw only reads the stored sizes. A note stays
 * invisible until its shown flag is set through the pointer that find returns.
 */
#include "ui/components/state_notifications.h"

#include "ui/components/gui_text.h"

namespace {
constexpr int kWhole = 0;
constexpr int kLeftEnd = 1;
constexpr int kRightEnd = 2;
constexpr int kMiddle = 3;
constexpr int kRightMargin = 12;
constexpr int kGap = 8;
}  // namespace

UiSimpleNotification::UiSimpleNotification(std::string text, int icon_kind, kr_font* font)
    : icon_kind_(icon_kind), font_(font)
{
    text_ = std::move(text);
}

void UiSimpleNotification::load(kr_context* context, ResourceManager& resources)
{
    note_.load(context, resources, kNoteTile);
    icons_.load(context, resources, kIconTile);
}

void UiSimpleNotification::release(kr_context* context, ResourceManager& resources)
{
    note_.release(context, resources);
    icons_.release(context, resources);
}

// The frame numbers run opposite to the icon kinds: network (1) is frame 1, performance (2) is
// frame 0. The -1 means no icon, and measure and draw test for it before they ask the tile for a
// size.
int UiSimpleNotification::iconFrame() const
{
    switch (icon_kind_) {
    case kNetworkIcon:
        return 1;
    case kPerformanceIcon:
        return 0;
    default:
        return -1;
    }
}

void UiSimpleNotification::measure(kr_context* context)
{
    const TextSize size = measureText(context, text_, font_);
    text_width_ = size.width;
    text_height_ = size.height;
    // This must agree with the text offsets in draw. Without an icon the text starts at 7, so 14
    // leaves 7 on the right. With one it starts at icon width + 9, and the 16 again leaves 7.
    const int reserved = iconFrame() < 0 ? 14 : icons_.getFrameWidth(iconFrame()) + 16;
    // The fewest middle pieces that leave room for the text, computed directly: with the middle
    // piece missing (width 0) no count would ever fit and the note collapses to its two ends.
    const int needed = text_width_ + reserved - note_.getFrameWidth(kLeftEnd) - note_.getFrameWidth(kRightEnd);
    const int middle = note_.getFrameWidth(kMiddle);
    int count = 0;
    // Rounds up. With ends of 10, a middle of 8, no icon and a text of 100, needed is 94 and count
    // is 12, which covers 96.
    if (needed > 0 && middle > 0)
        count = (needed + middle - 1) / middle;
    piece_count_ = count + 2;
}

int UiSimpleNotification::width() const
{
    return note_.getFrameWidth(kLeftEnd) + note_.getFrameWidth(kRightEnd) + middleCount() * note_.getFrameWidth(kMiddle);
}

int UiSimpleNotification::noteHeight() const
{
    return note_.getFrameHeight(kWhole);
}

void UiSimpleNotification::draw(kr_context* context, int x, int y) const
{
    if (!shown_)
        return;
    const uint32_t colour = (uint32_t(alpha_) << 24) | 0xffffff;
    kr_context_set_color(context, colour);
    const int left = note_.getFrameWidth(kLeftEnd);
    const int middle = note_.getFrameWidth(kMiddle);
    note_.drawFrame(context, x, y, kLeftEnd);
    // The last piece is the right end. With piece_count_ 2 the loop runs once and puts it directly
    // after the left end.
    for (int piece = 1; piece < piece_count_; ++piece)
        note_.drawFrame(context, x + left + (piece - 1) * middle, y, piece == piece_count_ - 1 ? kRightEnd : kMiddle);
    const int frame = iconFrame();
    if (frame >= 0)
        icons_.drawFrame(context, x + 2, y + (noteHeight() - icons_.getFrameHeight(frame)) / 2, frame);
    kr_context_set_text_color(context, colour);
    const int text_x = frame < 0 ? 7 : icons_.getFrameWidth(frame) + 9;
    drawTextBox(context, text_, font_, x + text_x, y + (noteHeight() - text_height_) / 2, text_width_, 0, 0);
}

void StateNotifications::build(kr_context* context, ResourceManager& resources, kr_font* font,
                               const std::string& network_text, const std::string& performance_text)
{
    notifications_[kNetworkQuality] =
        std::make_unique<UiSimpleNotification>(network_text, UiSimpleNotification::kNetworkIcon, font);
    notifications_[kPerformance] =
        std::make_unique<UiSimpleNotification>(performance_text, UiSimpleNotification::kPerformanceIcon, font);
    for (auto& entry : notifications_) {
        // The tiles must be loaded before measuring, because measure takes the piece and icon
        // widths from them.
        entry.second->load(context, resources);
        entry.second->measure(context);
    }
}

void StateNotifications::release(kr_context* context, ResourceManager& resources)
{
    for (auto& entry : notifications_)
        entry.second->release(context, resources);
    // Destroys the notes, so pointers obtained from find must not be used afterwards.
    notifications_.clear();
}

void StateNotifications::draw(kr_context* context, int screen_width, int y0) const
{
    int y = y0 + kGap;
    for (const auto& entry : notifications_) {
        const UiSimpleNotification& note = *entry.second;
        // A hidden note takes no room. With y0 0 and a height of 30 the notes sit at 8 and 46, but
        // performance moves up to 8 when network is hidden.
        if (!note.isShown())
            continue;
        note.draw(context, screen_width - note.width() - kRightMargin, y);
        y += note.noteHeight() + kGap;
    }
}

UiSimpleNotification* StateNotifications::find(int key)
{
    auto found = notifications_.find(key);
    return found == notifications_.end() ? nullptr : found->second.get();
}
