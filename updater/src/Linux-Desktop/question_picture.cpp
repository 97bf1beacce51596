/*
 * Lays out and paints the retry question as pixels. layout_question breaks the message into lines
 * with wrap_text, caps their number and derives the button boxes and the height from what is left;
 * draw_question then paints exactly that layout. Both steps need the same TextRenderer, because
 * the wrapping and the line positions come from its measurements.
 */
#include "question_picture.h"

#include <cmath>

#include "updater_canvas.h"

namespace {

constexpr int kDialogWidth = 540;
constexpr int kMargin = 20;
constexpr int kSignSize = 32;
// 20 + 32 + 16: text starts at x = 68, clear of the sign.
constexpr int kTextLeft = kMargin + kSignSize + 16;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 10;
// The picture's height stays within this many lines of text, whatever the message holds.
constexpr size_t kMaxLines = 24;
constexpr uint32_t kDialogColour = 0xFFF4F6FAu;
constexpr uint32_t kErrorColour = 0xFFD0312Du;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kTextColour = 0xFF000000u;
constexpr uint32_t kButtonColour = 0xFFE1E6EEu;
constexpr uint32_t kButtonEdge = 0xFF7A8699u;

std::vector<CanvasPoint> rectangle(double left, double top, double width, double height)
{
    return {{left, top}, {left + width, top}, {left + width, top + height}, {left, top + height}};
}

void draw_error_sign(RgbaImage& picture, int left, int top)
{
    std::vector<CanvasPoint> circle;
    const double radius = kSignSize / 2.0, cx = left + radius, cy = top + radius;
    // fill_polygon knows only straight edges, so the disc is a polygon of 48 corners, 7.5 degrees
    // apart.
    for (int i = 0; i < 48; ++i) {
        const double angle = i * 2 * M_PI / 48;
        circle.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    fill_polygon(picture, circle, kErrorColour);
    // The exclamation mark: a bar from 6 to 19 pixels below the sign's top and its dot from 22 to
    // 26, both 4 wide about the centre.
    fill_polygon(picture, rectangle(cx - 2, top + 6, 4, 13), kWhite);
    fill_polygon(picture, rectangle(cx - 2, top + 22, 4, 4), kWhite);
}

void draw_button(RgbaImage& picture, const QuestionButton& button, const TextRenderer& text)
{
    const std::vector<CanvasPoint> box = rectangle(button.left, button.top, button.width, button.height);
    fill_polygon(picture, box, kButtonColour);
    // Drawn after the fill, which would otherwise cover the inner half of the edge.
    stroke_polygon(picture, box, 1, kButtonEdge);
    const TextRenderer::Extent extent = text.measure(button.label);
    text.draw(picture, button.left + (button.width - extent.width) / 2, button.top + (button.height - extent.height) / 2,
              button.label, kTextColour);
}

}  // namespace

// Greedy: a word joins the line as long as the measured result still fits. An empty message gives
// one empty line, and "a\n\nb" gives the three lines "a", "" and "b".
std::vector<std::string> wrap_text(const TextRenderer& text, const std::string& message, int max_width)
{
    std::vector<std::string> lines;
    size_t paragraph_start = 0;
    for (;;) {
        const size_t paragraph_end = std::min(message.find('\n', paragraph_start), message.size());
        const std::string paragraph = message.substr(paragraph_start, paragraph_end - paragraph_start);
        std::string line;
        size_t word_start = 0;
        // The "<=" gives an empty paragraph one pass and keeps a blank at a paragraph's end, as an
        // empty last word.
        while (word_start <= paragraph.size()) {
            const size_t word_end = std::min(paragraph.find(' ', word_start), paragraph.size());
            const std::string word = paragraph.substr(word_start, word_end - word_start);
            const std::string candidate = line.empty() ? word : line + " " + word;
            // On an empty line the word is taken unmeasured; otherwise a word wider than max_width
            // would push an empty line ahead of itself.
            if (!line.empty() && text.measure(candidate).width > max_width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            word_start = word_end + 1;
        }
        lines.push_back(line);
        // Equal only when no line break was found. A break as the very last character therefore
        // still yields a closing empty line.
        if (paragraph_end == message.size())
            break;
        paragraph_start = paragraph_end + 1;
    }
    return lines;
}

QuestionLayout layout_question(const TextRenderer& text, const std::string& message, const std::string& retry_label,
                               const std::string& cancel_label)
{
    QuestionLayout layout;
    layout.width = kDialogWidth;
    // 540 - 68 - 20 leaves 452 pixels for each line.
    layout.lines = wrap_text(text, message, kDialogWidth - kTextLeft - kMargin);
    if (layout.lines.size() > kMaxLines) {
        layout.lines.resize(kMaxLines);
        layout.lines.back() += "…";
    }
    // The height comes from the face and not from the characters, so empty text will do.
    const int line_height = text.measure("").height;
    const int text_bottom = kMargin + int(layout.lines.size()) * line_height;
    // The buttons go below the lower of text and sign. One line of height 18 ends at 38 but the
    // sign at 52, so they start at 72 and the picture is 120 high.
    const int buttons_top = std::max(text_bottom, kMargin + kSignSize) + kMargin;
    layout.height = buttons_top + kButtonHeight + kMargin;
    // Placed from the right edge: Cancel starts at 420, Retry at 310.
    const int cancel_left = kDialogWidth - kMargin - kButtonWidth;
    layout.cancel = {cancel_left, buttons_top, kButtonWidth, kButtonHeight, cancel_label};
    layout.retry = {cancel_left - kButtonGap - kButtonWidth, buttons_top, kButtonWidth, kButtonHeight, retry_label};
    return layout;
}

RgbaImage draw_question(const QuestionLayout& layout, const TextRenderer& text)
{
    RgbaImage picture(layout.width, layout.height, kDialogColour);
    draw_error_sign(picture, kMargin, kMargin);
    const int line_height = text.measure("").height;
    for (size_t i = 0; i < layout.lines.size(); ++i)
        text.draw(picture, kTextLeft, kMargin + int(i) * line_height, layout.lines[i], kTextColour);
    draw_button(picture, layout.retry, text);
    draw_button(picture, layout.cancel, text);
    return picture;
}
