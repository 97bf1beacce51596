#pragma once
// UiTimer: a widget that counts up from its start value in whole seconds and shows
// "mm:ss", or "hh:mm:ss" from the first hour on (hours are not reduced modulo 24), centred on
// its position in the black 21 font. Only whole seconds are taken from the clock at each
// update; the fraction is dropped.
// Player thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/widget.h"

// The steady clock the GUI's timers read; tests put a hand-driven clock in its place.
using GuiClock = std::function<std::chrono::steady_clock::time_point()>;

class UiTimer : public Widget {
public:
    static constexpr int kHeight = 20;

    UiTimer(PlayerGUI* owner, int start_seconds, GuiClock clock);

    void update(double dt) override;
    void draw(kr_context* context) override;
    void format();

    const std::string& text() const { return text_; }
    int64_t microseconds() const { return value_us_; }

private:
    GuiClock clock_;
    int64_t value_us_;
    std::chrono::steady_clock::time_point last_tick_;
    std::string text_;
};
