/*
 * Counts whole seconds from an injected clock and keeps the matching text ready for drawing and
 * for other readers.
 */
#include "ui/ui_timer.h"

#include <cstdio>

#include "ui/components/gui_text.h"
#include "ui/player_gui.h"

// The first tick calls the member clock_, since the parameter has been moved from by then; clock_
// must stay declared before last_tick_.
UiTimer::UiTimer(PlayerGUI* owner, int start_seconds, GuiClock clock)
    : Widget(owner), clock_(std::move(clock)), value_us_(int64_t(start_seconds) * 1000000), last_tick_(clock_())
{
    format();
    setSize(0, kHeight);
}

void UiTimer::update(double)
{
    const auto now = clock_();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - last_tick_);
    // last_tick_ stays put here, so short frames add up until a full second has passed.
    if (whole.count() == 0)
        return;
    value_us_ += std::chrono::duration_cast<std::chrono::microseconds>(whole).count();
    last_tick_ = now;
    format();
}

// 3661 seconds give 1 hour, 61 % 60 = 1 minute and 1 second: "01:01:01".
void UiTimer::format()
{
    const long long hours = value_us_ / 3600000000LL;
    const int minutes = static_cast<int>((value_us_ / 60000000LL) % 60);
    const int seconds = static_cast<int>((value_us_ / 1000000LL) % 60);
    char text[48];
    if (hours != 0)
        std::snprintf(text, sizeof text, "%02lld:%02d:%02d", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", minutes, seconds);
    text_ = text;
}

void UiTimer::draw(kr_context* context)
{
    kr_font* font = owner_->fontBlack21();
    kr_context_set_text_color(context, 0xffffffff);
    const TextSize size = measureText(context, text_, font);
    drawTextBox(context, text_, font, x_ - size.width / 2, y_ - size.height / 2, size.width, size.height, 0);
}
