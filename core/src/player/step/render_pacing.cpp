/*
 * Decides for each step whether to draw, and spaces the steps out by sleeping while a screen is
 * up. The sleep waits on a flag that interrupt sets under the same mutex, so a request made just
 * before the wait begins is not lost.
 */
#include "player/step/render_pacing.h"

void InterruptibleSleep::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, duration, [this] { return interrupted_; });
    // Reset after the wait, not before it, so an interrupt that came while no sleep was running
    // still ends the next one.
    interrupted_ = false;
}

void InterruptibleSleep::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interrupted_ = true;
    }
    wake_.notify_all();
}

RenderPacing::Frame RenderPacing::next(double delta_seconds, bool screen_up, bool new_picture)
{
    // Whole milliseconds, as the step's clock resolves them.
    const int64_t delta_us = static_cast<int64_t>(delta_seconds * 1000.0) * 1000;
    const int64_t remaining_us = delta_us > carry_us_ ? delta_us - carry_us_ : 0;
    accumulated_seconds_ += delta_seconds;

    Frame frame;
    if (screen_up) {
        if (remaining_us < kFrameIntervalUs) {
            // A 5 ms step with no carry sleeps 11 ms and carries 11000 us; a following delta of 16
            // ms then counts as 5 ms again.
            carry_us_ = kFrameIntervalUs - remaining_us;
            sleep_.sleepFor(std::chrono::milliseconds(carry_us_ / 1000));
        } else {
            carry_us_ = 0;
        }
        frame.redraw_last_picture = !new_picture;
    } else if (accumulated_seconds_ < kFrameIntervalSeconds) {
        if (!new_picture)
            return frame;  // nothing new and too early: the time keeps accumulating
    } else {
        frame.redraw_last_picture = !new_picture;
    }
    frame.draw = true;
    frame.elapsed_seconds = accumulated_seconds_;
    accumulated_seconds_ = 0.0;
    return frame;
}
