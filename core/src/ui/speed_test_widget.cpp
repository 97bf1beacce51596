/*
 * Draws the connection diagram and its verdict from values that are written into the public
 * fields. While the test runs, update advances phase and drawConnectors turns it into the length,
 * position and opacity of two arrows running in opposite directions. The drawing steps share the
 * context's current colours, so each sets those it needs and does not rely on what the step before
 * left. The tile must be loaded before draw, because the frame sizes also decide where things are
 * placed.
 */
#include "ui/speed_test_widget.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "ui/components/gui_text.h"
#include "ui/player_gui.h"

namespace {

enum Frame { kClient = 0, kSecond = 1, kBadPicture = 2, kGoodPicture = 3, kServer = 4, kArrowLeft = 5, kArrowRight = 6,
             kLossMarker = 7 };

constexpr int kConnectorStart = 245;  // from the widget's x
constexpr int kConnectorEnd = 541;
constexpr int kConnectorLength = kConnectorEnd - kConnectorStart;
constexpr int kUpperLine = 67;
constexpr int kLowerLine = 147;
constexpr int kLossX = 350;
constexpr uint32_t kWhite = 0xffffffff;
constexpr uint32_t kRed = 0xffff0000;
// A formatted value keeps at most 31 characters.
constexpr size_t kValueBufferSize = 32;

// Puts the alpha into the top byte over white, so 127 gives 0x7fffffff. The clamp keeps an
// out-of-range value from spilling out of that byte.
uint32_t whiteWithAlpha(int alpha)
{
    return (uint32_t(std::clamp(alpha, 0, 255)) << 24) | 0xffffff;
}

// dash(start, length) along the line.
void drawDashes(int a, int b, const std::function<void(int, int)>& dash)
{
    if (a >= b)
        return;
    // The remainder of a negative number is negative in C++, so 10 is added: a = -3 gives 7, which
    // lies in a gap, and the next dash starts at 0.
    const int within = ((a % 10) + 10) % 10;
    if (within < 5)
        dash(a, std::min(a + 5 - within, b) - a);
    int position = a - within + 10;
    while (position + 10 <= b) {
        dash(position, 5);
        position += 10;
    }
    if (b - position > 0)
        dash(position, std::min(5, b - position));
}

// The format is a language-table entry: the table accepts a translation only when its
// conversions are those of the English text, one floating-point value here.
std::string formatValue(const std::string& format, double value)
{
    char text[kValueBufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A longer result is cut to the buffer and still terminated.
    std::snprintf(text, sizeof text, format.c_str(), value);
#pragma GCC diagnostic pop
    return text;
}

}  // namespace

void drawDashedLineHorizontal(kr_context* context, int a, int b, int y)
{
    drawDashes(a, b, [&](int start, int length) { kr_context_fill_rect(context, start, y - 1, length, 2); });
}

void drawDashedLineVertical(kr_context* context, int a, int b, int x)
{
    drawDashes(a, b, [&](int start, int length) { kr_context_fill_rect(context, x - 1, start, 2, length); });
}

SpeedTestWidget::SpeedTestWidget(PlayerGUI* owner) : Widget(owner)
{
    setSize(kWidth, kHeight);
}

void SpeedTestWidget::load(kr_context* context, ResourceManager& resources)
{
    tile_.load(context, resources, kTile);
}

void SpeedTestWidget::release(kr_context* context, ResourceManager& resources)
{
    tile_.release(context, resources);
}

// Only kRunning touches the phase; in the other states drawConnectors ignores it.
void SpeedTestWidget::setState(int state)
{
    state_ = state;
    if (state_ == kRunning)
        phase = 0.0;
}

void SpeedTestWidget::update(double dt)
{
    phase += dt;
    // Any overshoot is dropped, not carried over, so even a very long dt leaves phase below 1.
    if (phase >= 1.0)
        phase = 0.0;
}

void SpeedTestWidget::draw(kr_context* context)
{
    kr_context_set_color(context, kWhite);
    tile_.drawFrame(context, x_, y_ + 21, kClient);
    tile_.drawFrame(context, x_ + 70, y_ + 185, kSecond);
    tile_.drawFrame(context, x_ + kConnectorEnd, y_, kServer);
    // After the run the connectors stay, at full length and opacity.
    if (state_ != kIdle)
        drawConnectors(context);
    drawValues(context);
    drawVerdict(context);
}

void SpeedTestWidget::drawConnectors(kr_context* context)
{
    const bool running = state_ == kRunning;
    const bool first_half = phase < 0.5;

    // Upper connector: grows from the client, then shrinks and fades towards the server.
    int length = kConnectorLength;
    int start = x_ + kConnectorStart;
    int alpha = 255;
    if (running) {
        if (first_half) {
            length = static_cast<int>(phase * 2 * kConnectorLength);
        } else {
            // At phase 0.75 the length is 0.25 * 2 * 296 = 148, the start is 541 - 148 = 393 from
            // the widget's x, and alpha is 127. The right end stays fixed at the server. At 0.5
            // both halves give the full length and opacity, so there is no jump.
            length = static_cast<int>((1.0 - phase) * 2 * kConnectorLength);
            start = x_ + kConnectorEnd - length;
            alpha = static_cast<int>(510 * (1.0 - phase));
        }
    }
    const int right_arrow = tile_.getFrameWidth(kArrowRight);
    // A connector shorter than its arrow is not drawn at all, because the arrow would stick out
    // behind the start.
    if (length >= right_arrow) {
        kr_context_set_color(context, whiteWithAlpha(alpha));
        const int arrow_x = start + length - right_arrow;
        tile_.drawFrame(context, arrow_x, y_ + kUpperLine - tile_.getFrameHeight(kArrowRight) / 2, kArrowRight);
        drawDashedLineHorizontal(context, start, arrow_x, y_ + kUpperLine);
    }

    // Lower connector: shrinks and fades towards the client, then grows from the server.
    length = kConnectorLength;
    start = x_ + kConnectorStart;
    alpha = 255;
    if (running) {
        // Runs half a cycle apart from the upper one. At phase 0.25 it is 148 long, still starts
        // at the client end and has alpha 127; at 0.75 it is 148 long again, but opaque and ending
        // at the server.
        if (first_half) {
            length = static_cast<int>((0.5 - phase) * 2 * kConnectorLength);
            alpha = static_cast<int>(255 - 510 * phase);
        } else {
            length = static_cast<int>((phase - 0.5) * 2 * kConnectorLength);
            start = x_ + kConnectorStart + kConnectorLength - length;
        }
    }
    const int left_arrow = tile_.getFrameWidth(kArrowLeft);
    if (length >= left_arrow) {
        kr_context_set_color(context, whiteWithAlpha(alpha));
        tile_.drawFrame(context, start, y_ + kLowerLine - tile_.getFrameHeight(kArrowLeft) / 2, kArrowLeft);
        drawDashedLineHorizontal(context, start + left_arrow, start + length, y_ + kLowerLine);
    }
}

// Ping has its own flag, so a measured 0 can be shown, while speed and losses appear only when
// they are not 0. A ping of 25400 is formatted as 25.4 and a speed of 5120 as 5.
void SpeedTestWidget::drawValues(kr_context* context)
{
    const GUILanguageTable& texts = owner_->language();
    kr_font* caption_font = owner_->fontBold13();
    kr_font* value_font = owner_->fontBlack21();
    const int client_width = tile_.getFrameWidth(kClient);
    const int caption_line = fontMetrics(caption_font).line_height;
    const int value_line = fontMetrics(value_font).line_height;

    kr_context_set_text_color(context, kWhite);
    if (show_ping) {
        drawTextBox(context, texts.text(GUIText::PING_CAPTION), caption_font, x_, y_ + 70, client_width, 0, 2);
        drawTextBox(context, formatValue(texts.text(GUIText::PING_FORMAT), ping * 0.001), value_font, x_, y_ + 100,
                    client_width, 0, 2);
    }
    if (speed != 0) {
        drawTextBox(context, texts.text(GUIText::SPEED_CAPTION), caption_font, x_ + client_width + 10,
                    y_ + 110 - caption_line / 2, 0, 0, 0);
        drawTextBox(context, formatValue(texts.text(GUIText::SPEED_FORMAT), speed / 1024.0), value_font,
                    x_ + client_width + 120, y_ + 110 - value_line / 2, 0, 0, 0);
    }
    if (losses != 0.0f) {
        kr_context_set_color(context, kRed);
        const int marker_height = tile_.getFrameHeight(kLossMarker);
        // The marker's bottom edge is fixed at 209, and a dashed line joins its top to the lower
        // connector. With a height of 40 the line runs from 149 to 169; above 60 the marker would
        // reach past the line's start, so both are left out.
        if (marker_height <= 60) {
            const int marker_top = y_ + 209 - marker_height;
            tile_.drawFrame(context, x_ + kLossX - tile_.getFrameWidth(kLossMarker) / 2, marker_top, kLossMarker);
            drawDashedLineVertical(context, y_ + 149, marker_top, x_ + kLossX);
        }
        kr_context_set_text_color(context, kWhite);
        drawTextBox(context, texts.text(GUIText::LOSS_CAPTION), caption_font, x_ + client_width + 10,
                    y_ + 180 - caption_line / 2, 0, 0, 0);
        kr_context_set_text_color(context, kRed);
        drawTextBox(context, formatValue(texts.text(GUIText::LOSS_FORMAT), losses), value_font,
                    x_ + client_width + 120, y_ + 180 - value_line / 2, 0, 0, 0);
    }
}

void SpeedTestWidget::drawVerdict(kr_context* context)
{
    uint32_t colour = 0;
    int picture = 0;
    switch (verdict) {
    case kBad:
        colour = kRed;
        picture = kBadPicture;
        break;
    case kNormal:
        colour = 0xfffcbf33;
        picture = kGoodPicture;
        break;
    case kGood:
        colour = 0xff62ffa4;
        picture = kGoodPicture;
        break;
    default:
        // Without a verdict nothing is drawn, not even verdict_text.
        return;
    }
    kr_context_set_text_color(context, kWhite);
    kr_context_set_color(context, colour);
    tile_.drawFrame(context, x_ + width_ / 2 - tile_.getFrameWidth(picture) / 2, y_ + 300, picture);
    drawTextBox(context, verdict_text, owner_->fontBlack21(), x_, y_ + 390, width_, 0, 2);
    // A bad verdict gets no second line, even when extra_text is set.
    if (verdict == kNormal || verdict == kGood) {
        const std::string& extra =
            extra_text.empty() ? owner_->language().text(GUIText::READY_TO_PLAY) : extra_text;
        drawTextBox(context, extra, owner_->fontBold13(), x_, y_ + 440, width_, 0, 2);
    }
}
