#pragma once
// TextSpan, TextBlock, ModalButton and ModalMessage: what the player states describe their
// screens with. Plain values; the GUI copies what it keeps.

#include <cstdint>
#include <string>
#include <vector>

struct kr_font;

// A run of text in one font and colour; a link is underlined under the cursor and emits its
// command when clicked.
struct TextSpan {
    TextSpan() = default;
    TextSpan(std::string text, kr_font* font, uint32_t colour, int link = 0, int command = -1)
        : text(std::move(text)), font(font), colour(colour), link(link), command(command)
    {
    }

    std::string text;  // UTF-8
    kr_font* font = nullptr;
    uint32_t colour = 0xffffffff;
    int link = 0;
    int command = -1;
};

// A paragraph: runs that flow as one text.
class TextBlock {
public:
    enum Alignment { kLeft = 1, kRight = 2, kCentre = 3, kLeftToo = 4 };

    explicit TextBlock(int alignment = kLeft) : alignment_(alignment) {}

    void add(const TextSpan& span) { spans_.push_back(span); }
    void clear() { spans_.clear(); }

    int alignment() const { return alignment_; }
    const std::vector<TextSpan>& spans() const { return spans_; }
    std::vector<TextSpan>& spans() { return spans_; }
    bool empty() const { return spans_.empty(); }

private:
    int alignment_;
    std::vector<TextSpan> spans_;
};

struct ModalButton {
    uint8_t style = 1;    // 1 primary look, 0 secondary look
    uint8_t enabled = 1;
    int32_t command = 1;
    std::string caption;
    std::string second_caption;  // not empty: a wide button with two captions
};

class ModalMessage {
public:
    TextBlock title;
    TextBlock text;
    int32_t icon = 0;  // 0 none, n >= 1 frame n - 1 of "msgicon.txt"
    std::vector<ModalButton> buttons;
    std::string picture;  // PNG bytes; empty for none
    uint8_t timer = 0;
    uint8_t progress = 0;
    uint8_t timer_hidden = 0;
    int32_t timer_start = 0;  // seconds
    uint8_t tips = 0;
};
