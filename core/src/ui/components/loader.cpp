/*
 * Draws a full-screen loading picture: backdrop, centred animation, then percentage and text below
 * it. onUpdate() advances the animation, while setProgress() supplies the values that draw()
 * reads.
 */
#include "ui/components/loader.h"

#include "logger/logger.h"
#include "ui/components/gui_text.h"

int acceptedPercent(int current, int proposed)
{
    // Progress never goes backwards or past 100: from 40, a proposed 55 is taken, while 30 and 101
    // both leave 40.
    return proposed >= current && proposed <= 100 ? proposed : current;
}

void Loader::initialize(kr_context* context, ResourceManager& resources)
{
    animation_.load(context, resources, kAnimationTile);
    backdrop_.load(context, resources, kBackdropTile);
    font_ = loadGuiFont(context, resources, kFontBold, kFontHeight);
    if (font_ == nullptr)
        KR_LOG(KR_LOG_WARNING, "Failed to load font! Check resources!");
}

void Loader::release(kr_context* context, ResourceManager& resources)
{
    animation_.release(context, resources);
    backdrop_.release(context, resources);
    kr_context_destroy_font(context, &font_);
}

void Loader::deactivate()
{
    // While keep_ is set the request has no effect: the loader stays active and keeps its
    // progress.
    if (keep_)
        return;
    // Needs an explicit reset, since acceptedPercent() refuses lower values and the next run would
    // otherwise start at the old percentage.
    percent_ = 0;
    text_.clear();
    AbstractComponent::deactivate();
}

void Loader::onUpdate(double dt)
{
    animation_.advance(dt);
}

void Loader::setProgress(int percent, const std::string& text)
{
    percent_ = acceptedPercent(percent_, percent);
    text_ = text;
}

void Loader::draw(kr_context* context)
{
    int width = 0;
    int height = 0;
    kr_context_get_screen_size(context, &width, &height);

    kr_context_set_color(context, 0xff000000);
    // Reaches 20 pixels past each screen edge: on a width of 1280 it spans -20 to 1300.
    backdrop_.drawFrameStretched(context, -20, -20, width + 40, height + 40, 0);

    kr_context_set_color(context, 0xffffffff);
    const int frame_width = animation_.getFrameWidth();
    const int frame_height = animation_.getFrameHeight();
    animation_.drawCurrentFrame(context, width / 2 - frame_width / 2, height / 2 - frame_height / 2);

    // Without a font the backdrop and animation still appear; only the texts are left out.
    if (font_ == nullptr)
        return;
    kr_context_set_text_color(context, 0xffffffff);
    if (percent_ != 0) {
        // Centred on the number alone, so the percent sign hangs off its right.
        const std::string number = std::to_string(percent_);
        const TextSize size = measureText(context, number, font_);
        // The number is centred 40 pixels below the animation's lower edge: with a screen height
        // of 720 and a frame height of 100 that edge is at 410 and the number's middle at 450. The
        // text below uses 80 in the same way.
        drawTextBox(context, number + "%", font_, (width - size.width) / 2, (frame_height + height - size.height) / 2 + 40,
                    size.width, size.height, 0);
    }
    if (!text_.empty()) {
        const TextSize size = measureText(context, text_, font_);
        drawTextBox(context, text_, font_, (width - size.width) / 2, (frame_height + height - size.height) / 2 + 80,
                    size.width, size.height, 2);
    }
}
