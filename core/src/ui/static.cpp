/*
 * Cuts the spans of a text block into words, sizes and places them, and draws them relative to the
 * widget's corner. The constructors complete block_ before cutting it, because the words point
 * into its span vector, which must not grow or shrink without a new cut. measure() sizes the words
 * and runs one of two layouts, but only while the layout is flagged invalid. Mouse moves search
 * the placed words and leave the hit link's command in command_, which the base class emits on
 * release.
 */
#include "ui/static.h"

#include <algorithm>

#include "ui/components/gui_text.h"
#include "ui/player_gui.h"
#include "ui/ui_timer.h"

namespace {

// Only these three bytes separate words; a carriage return stays inside its word.
constexpr const char* kWhitespace = "\t\n ";

// Modes and alignments are numbered differently: mode 2 is centred but kCentre is 3, mode 3 is
// right but kRight is 2. Passing the mode through unchanged would swap them.
int alignmentOfMode(int mode)
{
    switch (mode) {
    case 2:
        return TextBlock::kCentre;
    case 3:
        return TextBlock::kRight;
    case 4:
        return TextBlock::kLeftToo;
    default:
        return TextBlock::kLeft;
    }
}

}  // namespace

void RenderBlock::setSize(int new_width, int new_height)
{
    width = new_width;
    height = new_height;
}

TextRenderBlock::TextRenderBlock(const TextSpan* span, size_t offset, size_t length)
    : span(span), offset(offset), length(length)
{
}

void TextRenderBlock::measure(kr_context* context, int& measured_width, int& measured_height)
{
    measured_width = 0;
    measured_height = 0;
    // The word has no terminator inside the span, hence pointer plus length. On failure both sizes
    // go back to zero, whatever the call wrote.
    if (kr_context_measure_text(context, span->text.data() + offset, static_cast<int>(length), span->font,
                                &measured_width, &measured_height, 0) != KR_CONTEXT_OK) {
        measured_width = 0;
        measured_height = 0;
    }
}

void TextRenderBlock::draw(kr_context* context, int origin_x, int origin_y) const
{
    if (hovered && span->link) {
        const kr_font_metrics metrics = fontMetrics(span->font);
        kr_context_set_color(context, span->colour);
        kr_context_fill_rect(context, origin_x + x, origin_y + y + metrics.ascent - metrics.underline_position, width,
                             metrics.underline_thickness);
    }
    kr_context_set_text_color(context, span->colour);
    kr_context_draw_text_box(context, span->text.data() + offset, static_cast<int>(length), span->font, origin_x + x,
                             origin_y + y, width, height, 0);
}

Static::Static(PlayerGUI* owner, const std::string& text, int mode, kr_font* font, uint32_t colour)
    : Widget(owner), wrap_(mode == 0 ? 0 : 1), block_(alignmentOfMode(mode))
{
    block_.add(TextSpan(text, font, colour, 0, -1));
    rebuildBlocks();
}

Static::Static(PlayerGUI* owner, const TextBlock& block, bool wrap, UiTimer* timer)
    : Widget(owner), wrap_(wrap ? 1 : 0), block_(block), timer_(timer)
{
    // Must come before the cut, since growing the span vector later would leave the words'
    // pointers dangling. The timer is read at each draw, so it must outlive this widget.
    if (timer_ != nullptr)
        block_.add(TextSpan(timer_->text(), owner_->fontBlack21(), 0xffffffff, 0, -1));
    rebuildBlocks();
}

void Static::rebuildBlocks()
{
    blocks_.clear();
    for (const TextSpan& span : block_.spans()) {
        const std::string& text = span.text;
        const kr_font_metrics metrics = fontMetrics(span.font);
        size_t position = 0;
        // Runs at least once, so an empty span still yields one zero-length word. "one two" yields
        // words at 0 and 4, each 3 long.
        do {
            size_t word_end = text.find_first_of(kWhitespace, position);
            if (word_end == std::string::npos)
                word_end = text.size();
            size_t next = text.find_first_not_of(kWhitespace, word_end);
            if (next == std::string::npos)
                next = text.size();
            TextRenderBlock block(&span, position, word_end - position);
            block.descent = metrics.descent;
            block.ends_run = word_end == text.size();
            // In "a\nb" the break at 1 lies before next, 2, so it is recorded. With no break left,
            // find gives npos, which is never below next.
            block.line_break_after = text.find('\n', word_end) < next;
            blocks_.push_back(block);
            position = next;
        } while (position < text.size());
    }
}

void Static::measureBlocks(kr_context* context)
{
    for (TextRenderBlock& block : blocks_) {
        int width = 0;
        int height = 0;
        block.measure(context, width, height);
        block.setSize(width, height);
    }
}

void Static::measure(kr_context* context)
{
    if (!layout_invalid_)
        return;
    for (TextRenderBlock& block : blocks_) {
        const kr_font_metrics metrics = fontMetrics(block.span->font);
        block.left_offset = 0;
        block.top_offset = 0;
        // A run that ends without whitespace joins the next one: "foo" then "bar" reads "foobar",
        // while "foo " then "bar" keeps a space.
        block.spacing_after = block.ends_run ? 0 : metrics.space_advance;
        block.line_gap = metrics.line_gap;
    }
    measureBlocks(context);
    if (wrap_ != 0)
        layoutWrapped(width_, block_.alignment());
    else
        layoutSingleLine();
    layout_invalid_ = false;
}

void Static::layoutWrapped(int available_width, int alignment)
{
    const size_t count = blocks_.size();
    int line_top = 0;
    size_t first = 0;
    while (first < count) {
        // The first block always stands on the line, however wide.
        size_t end = first + 1;
        int line_width = blocks_[first].width;
        while (end < count && !blocks_[end - 1].line_break_after &&
               line_width + blocks_[end].width <= available_width) {
            line_width += blocks_[end - 1].spacing_after + blocks_[end].width;
            ++end;
        }
        int ascent = 0;
        int descent = 0;
        int gap = 0;
        for (size_t index = first; index < end; ++index) {
            ascent = std::max(ascent, blocks_[index].height - blocks_[index].descent);
            descent = std::max(descent, blocks_[index].descent);
            gap = std::max(gap, blocks_[index].line_gap);
        }
        int x = 0;
        if (alignment == TextBlock::kRight)
            x = available_width - line_width;
        else if (alignment == TextBlock::kCentre)
            x = (available_width - line_width) / 2;
        for (size_t index = first; index < end; ++index) {
            TextRenderBlock& block = blocks_[index];
            block.x = x;
            // Puts each baseline at line_top + ascent. Words of height 20, descent 4 and height
            // 30, descent 6 give an ascent of 24, so on the first line y is 8 and 0 and both
            // baselines sit at 24.
            block.y = line_top + ascent + block.descent - block.height;
            x += block.width + (index + 1 == count ? 0 : block.spacing_after);
        }
        line_top += ascent + descent;
        if (end < count)
            line_top += gap;
        first = end;
    }
    height_ = line_top;
}

// Ignores alignment and recorded line breaks, and sets the width as well as the height, where
// wrapping takes the width as given.
void Static::layoutSingleLine()
{
    int ascent = 0;
    int descent = 0;
    for (const TextRenderBlock& block : blocks_) {
        ascent = std::max(ascent, block.height - block.descent);
        descent = std::max(descent, block.descent);
    }
    int x = 0;
    int end = 0;
    for (size_t index = 0; index < blocks_.size(); ++index) {
        TextRenderBlock& block = blocks_[index];
        block.x = x;
        block.y = ascent + block.descent - block.height;
        end = x + block.width;
        x = end + (index + 1 == blocks_.size() ? 0 : block.spacing_after);
    }
    width_ = end;
    height_ = ascent + descent;
}

bool Static::onMouseMove(int x, int y)
{
    const bool inside = Widget::onMouseMove(x, y);
    // Cleared first, so a release away from the links emits nothing.
    command_ = -1;
    if (inside) {
        for (const TextRenderBlock& block : blocks_) {
            if (block.span->link && x_ + block.x <= x && x < x_ + block.x + block.width && y_ + block.y <= y &&
                y < y_ + block.y + block.height) {
                command_ = block.span->command;
                break;
            }
        }
    }
    // Matching by command underlines all words of a link together, even across lines.
    for (TextRenderBlock& block : blocks_)
        block.hovered = block.span->link && block.span->command == command_;
    return inside;
}

void Static::draw(kr_context* context)
{
    // New text makes the old offsets stale, and freshly cut words have no size. The layout must be
    // flagged before measure(), which otherwise returns at once.
    if (timer_ != nullptr && !block_.empty()) {
        block_.spans().back().text = timer_->text();
        rebuildBlocks();
        invalidateLayout();
        measure(context);
    }
    for (const TextRenderBlock& block : blocks_)
        block.draw(context, x_, y_);
}
