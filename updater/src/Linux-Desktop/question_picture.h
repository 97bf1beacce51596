#pragma once
// The question dialog's picture and layout: an error sign, the message wrapped into lines, and
// the Retry and Cancel buttons. Pure functions; any thread.

#include <string>
#include <vector>

#include "rgba_image.h"
#include "text_renderer.h"

struct QuestionButton {
    int left, top, width, height;
    std::string label;
    bool contains(int x, int y) const { return x >= left && y >= top && x < left + width && y < top + height; }
};

struct QuestionLayout {
    int width = 0;
    int height = 0;
    std::vector<std::string> lines;
    QuestionButton retry;
    QuestionButton cancel;
};

// Splits the text at its line breaks and wraps each paragraph at blanks to max_width pixels; a
// word wider than that stands on a line of its own.
std::vector<std::string> wrap_text(const TextRenderer& text, const std::string& message, int max_width);

// The message's lines beyond a screenful are left out, the last one shown ending in "…".
QuestionLayout layout_question(const TextRenderer& text, const std::string& message, const std::string& retry_label,
                               const std::string& cancel_label);
RgbaImage draw_question(const QuestionLayout& layout, const TextRenderer& text);
