/*
 * Draws a progress frame with a moving stripe, a percentage and a text. setProgress() has no
 * context to measure with, so it only stores the values and marks the size as dirty; the next
 * draw() measures again. draw() then raises size_changed_, which the following onUpdate() clears,
 * so users of the size have to look between the two.
 */
#include "ui/components/gui_progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "logger/logger.h"
#include "ui/components/gui_text.h"
#include "ui/components/loader.h"

namespace {
constexpr int kFrame = 0;
constexpr int kStripe = 1;
}  // namespace

void GuiProgressBar::initialize(kr_context* context, ResourceManager& resources)
{
    tile_.load(context, resources, kTile);
    font_ = loadGuiFont(context, resources, kFontLight, kFontHeight);
    if (font_ == nullptr)
        KR_LOG(KR_LOG_WARNING, "Failed to load font! Check resources!");
    computeSize(context);
    // The full stripe stands for 100 percent: with a stripe 200 pixels wide the scale is 2.0, and
    // 45 percent fills 90 pixels.
    fill_scale_ = tile_.getFrameWidth(kStripe) * 0.01;
}

void GuiProgressBar::release(kr_context* context, ResourceManager& resources)
{
    tile_.release(context, resources);
    kr_context_destroy_font(context, &font_);
}

void GuiProgressBar::computeSize(kr_context* context)
{
    const TextSize text = measureText(context, text_, font_, 2);
    width_ = std::max(text.width, tile_.getFrameWidth(kFrame));
    height_ = tile_.getFrameHeight(kFrame);
    // An empty text adds neither its height nor the gap, leaving the height of the bare frame.
    if (!text_.empty())
        height_ += text.height + kTextGap;
}

void GuiProgressBar::onUpdate(double)
{
    ++stripe_offset_;
    size_changed_ = false;
    // The offset runs from 0 up to and including the stripe width: at width 100 it goes 99, 100,
    // 0.
    if (stripe_offset_ > tile_.getFrameWidth(kStripe))
        stripe_offset_ = 0;
}

void GuiProgressBar::setProgress(int percent, const std::string& text)
{
    percent_ = acceptedPercent(percent_, percent);
    text_ = text;
    size_dirty_ = true;
}

void GuiProgressBar::clear()
{
    percent_ = 0;
    text_.clear();
}

void GuiProgressBar::draw(kr_context* context)
{
    const int frame_width = tile_.getFrameWidth(kFrame);
    const int frame_height = tile_.getFrameHeight(kFrame);
    // width_ may come from a text wider than the frame: with 300 against 200 the frame starts 50
    // pixels in from x_.
    const int bx = x_ + (width_ - frame_width) / 2;
    const int by = y_;
    kr_context_set_color(context, 0xffffffff);
    tile_.drawFrame(context, bx, by, kFrame);
    if (percent_ > 0) {
        const int fill = static_cast<int>(percent_ * fill_scale_);
        tile_.drawFrameScrolled(context, bx + 2, by + 2, kStripe, stripe_offset_, fill, 1);
    }
    kr_context_set_text_color(context, 0xffffffff);
    if (show_percent_) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%d%%", percent_);
        const TextSize size = measureText(context, percent, font_);
        drawTextBox(context, percent, font_, bx + (frame_width - size.width) / 2, by + (frame_height - size.height) / 2,
                    size.width, size.height, 0);
    }
    if (!text_.empty()) {
        // The text is centred on the screen, not on the bar, so x_ has no effect on it.
        int screen_width = 0;
        int screen_height = 0;
        kr_context_get_screen_size(context, &screen_width, &screen_height);
        const TextSize size = measureText(context, text_, font_, 2);
        drawTextBox(context, text_, font_, (screen_width - size.width) / 2, by + frame_height + kTextGap, size.width,
                    size.height, 2);
    }
    // Done after drawing, so this frame was still laid out with the old width and the new one
    // shows from the next draw.
    if (size_dirty_) {
        computeSize(context);
        size_dirty_ = false;
        size_changed_ = true;
    }
}
