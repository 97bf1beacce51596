/*
 * Shows one tip at a time, as a header with a picture and a text, and moves on as onUpdate adds up
 * the time. The texts are fetched through the callback in initialize and stored, so draw works
 * from copies and only measures and places them. Fonts and pictures exist between initialize and
 * release.
 */
#include "ui/components/tips-and-tricks/ui_tips_and_tricks.h"

#include <ctime>
#include <random>

#include "logger/logger.h"
#include "ui/components/gui_text.h"

namespace {

constexpr int kHeaderFontHeight = 11;
constexpr int kBodyFontHeight = 13;

// The seed has a resolution of one second, so two calls within the same second give the same
// number.
unsigned timeSeededRandom()
{
    std::minstd_rand generator(static_cast<unsigned>(std::time(nullptr)));
    return static_cast<unsigned>(generator());
}

}  // namespace

ui_tips_and_tricks::ui_tips_and_tricks(TextSource texts, RandomSource random)
    : texts_(std::move(texts)), random_(random ? std::move(random) : RandomSource(timeSeededRandom))
{
}

void ui_tips_and_tricks::initialize(kr_context* context, ResourceManager& resources)
{
    const struct {
        int kind;
        GUIText header;
        GUIText body;
        int frame;
    } table[] = {
        {0, GUIText::TIPS_AND_TRICKS_HEADER_IMPROVE, GUIText::TIPS_AND_TRICKS_PLUG_IN_CABLE, 0},
        {0, GUIText::TIPS_AND_TRICKS_HEADER_IMPROVE, GUIText::TIPS_AND_TRICKS_WIFI_5GHZ, 1},
        {1, GUIText::TIPS_AND_TRICKS_HEADER_F1, GUIText::TIPS_AND_TRICKS_PRESS, 4},
        {0, GUIText::TIPS_AND_TRICKS_HEADER_IMPROVE, GUIText::TIPS_AND_TRICKS_INTERNET_SPEED, 2},
        {0, GUIText::TIPS_AND_TRICKS_HEADER_IMPROVE, GUIText::TIPS_AND_TRICKS_TURN_OFF_DOWNLOADS, 3},
        {1, GUIText::TIPS_AND_TRICKS_HEADER_F2, GUIText::TIPS_AND_TRICKS_PRESS, 5},
    };
    // Clearing first keeps a repeated initialize from doubling the list.
    tips_.clear();
    for (const auto& tip : table)
        tips_.push_back(Tip{tip.kind, texts_(tip.header), texts_(tip.body), tip.frame});

    tile_.load(context, resources, kTile);
    header_font_ = loadGuiFont(context, resources, kFontBold, kHeaderFontHeight);
    body_font_ = loadGuiFont(context, resources, kFontRegular, kBodyFontHeight);
    if (header_font_ == nullptr || body_font_ == nullptr)
        KR_LOG(KR_LOG_WARNING, "Failed to load font! Check resources!");
    // The table above has just filled the list, so the modulo never divides by zero. A random 8
    // with six tips starts at index 2, the F1 tip.
    current_ = static_cast<int>(random_() % tips_.size());
    time_on_tip_ = 0.0;
}

void ui_tips_and_tricks::release(kr_context* context, ResourceManager& resources)
{
    tile_.release(context, resources);
    kr_context_destroy_font(context, &header_font_);
    kr_context_destroy_font(context, &body_font_);
}

void ui_tips_and_tricks::onUpdate(double dt)
{
    time_on_tip_ += dt;
    if (time_on_tip_ >= kSecondsPerTip) {
        current_ = tips_.empty() ? 0 : (current_ + 1) % static_cast<int>(tips_.size());
        // Time beyond the limit is dropped, so one long update of 30 seconds still advances a
        // single tip.
        time_on_tip_ = 0.0;
    }
}

void ui_tips_and_tricks::draw(kr_context* context)
{
    // Before initialize the list is empty, and this check returns before any tip is indexed.
    if (current_ < 0 || static_cast<size_t>(current_) >= tips_.size())
        return;
    const Tip& tip = tips_[static_cast<size_t>(current_)];
    int width = 0;
    int height = 0;
    kr_context_get_screen_size(context, &width, &height);
    const int left = (width - kPanelWidth) / 2;

    kr_context_set_text_color(context, 0xffffffff);
    kr_context_set_color(context, 0xffffffff);
    const TextSize header = measureText(context, tip.header, header_font_);
    drawTextBox(context, tip.header, header_font_, (kPanelWidth - header.width) / 2 + left, height - 190, header.width,
                header.height, 0);

    const int frame_width = tile_.getFrameWidth(tip.frame);
    if (tip.kind == 0) {
        // Narrow pictures get the same text column as the widest ones.
        const int column = frame_width < 60 ? 59 : frame_width;
        tile_.drawFrame(context, left + (column - frame_width) / 2, height - 145, tip.frame);
        drawTextBox(context, tip.body, body_font_, left + column + 10, height - 150, 310, 0, 1);
    } else if (tip.kind == 1) {
        const TextSize body = measureText(context, tip.body, body_font_);
        // 365 is the panel width less the 15 gap between text and picture, which centres the whole
        // row. A text of 40 and a picture of 25 give offset 150, with the picture at 205.
        const int x = (365 - body.width - frame_width) / 2 + left;
        tile_.drawFrame(context, x + body.width + 15, height - 150, tip.frame);
        drawTextBox(context, tip.body, body_font_, x, height - 135, body.width, body.height, 0);
    }
}
