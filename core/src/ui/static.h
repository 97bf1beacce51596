#pragma once
// Static: a TextBlock shown as one flowing paragraph, wrapped at the widget's width or kept on
// one line, with clickable links. The runs are cut into words at blanks, tabs and line breaks;
// each word is measured by the platform and placed here, so that runs in different fonts share
// lines and baselines. Any run of whitespace becomes one space (and a line break in wrapping
// mode when it holds one).
//
// The layout is measured lazily: the creator sets the width (for wrapping) and calls
// invalidateLayout. A Static that carries a timer takes the timer's text as its last run and
// lays itself out again at every draw.
// Player thread only.

#include <cstddef>
#include <vector>

#include "ui/text_block.h"
#include "ui/widget.h"

class UiTimer;

class RenderBlock {
public:
    virtual ~RenderBlock() = default;
    virtual void measure(kr_context* context, int& width, int& height) = 0;
    virtual void setSize(int width, int height);
    virtual void draw(kr_context* context, int x, int y) const = 0;

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int left_offset = 0;
    int top_offset = 0;
    int spacing_after = 0;
    int line_gap = 0;
    int descent = 0;
    bool ends_run = false;
    bool line_break_after = false;
};

// One word of a span. The span belongs to the owning Static.
class TextRenderBlock : public RenderBlock {
public:
    TextRenderBlock(const TextSpan* span, size_t offset, size_t length);

    void measure(kr_context* context, int& width, int& height) override;
    void draw(kr_context* context, int x, int y) const override;

    const TextSpan* span = nullptr;
    size_t offset = 0;
    size_t length = 0;
    bool hovered = false;
};

class Static : public Widget {
public:
    // One run (not a link). Mode 0 one line; 1 wrapping left; 2 wrapping centred; 3 wrapping
    // right; 4 wrapping with alignment 4 (laid out as left); other modes wrap left.
    Static(PlayerGUI* owner, const std::string& text, int mode, kr_font* font, uint32_t colour);
    // The block's runs; with a timer its text follows as the last run (black 21, white).
    Static(PlayerGUI* owner, const TextBlock& block, bool wrap, UiTimer* timer);

    void invalidateLayout() { layout_invalid_ = true; }
    void measure(kr_context* context) override;
    void draw(kr_context* context) override;
    bool onMouseMove(int x, int y) override;

    const std::vector<TextRenderBlock>& blocks() const { return blocks_; }
    const TextBlock& textBlock() const { return block_; }
    bool wraps() const { return wrap_ != 0; }

private:
    void rebuildBlocks();
    void layoutWrapped(int available_width, int alignment);
    void layoutSingleLine();
    void measureBlocks(kr_context* context);

    int wrap_;
    TextBlock block_;
    std::vector<TextRenderBlock> blocks_;
    bool layout_invalid_ = false;
    UiTimer* timer_ = nullptr;
};
