// Text layout of the graphics context: UTF-8 text split into words and blanks, measured in whole
// pixels, wrapped, centred or justified in a box, drawn as one quad per glyph from the atlas.

#include <algorithm>
#include <cstring>

#include "client/video/rendering/abstract_graphics_context.h"
#include "client/video/rendering/abstract_surface.h"
#include "input/input_state.h"
#include "logger/logger.h"

namespace {

constexpr int kNoWrap = 999999999;
constexpr uint32_t kShadowColor = 0xff000000;
constexpr int kBoxCentred = 2;
constexpr int kBoxJustified = 4;

// Control characters count as blanks too. Zero does not, because it ends the text, and the bytes
// of a multi-byte UTF-8 character are 128 or more, so none is mistaken for a blank.
bool IsBlank(uint8_t byte)
{
    return byte >= 1 && byte <= 32;
}

// The byte length to lay out: -1 stands for a zero-terminated text, other negatives for none.
int TextLength(const char* text, int length)
{
    if (length == -1)
        return int(std::strlen(text));
    return std::max(length, 0);
}

// Decodes the next character; a byte that is no character is logged and skipped.
bool NextCharacter(const uint8_t*& cursor, int32_t& remaining, int32_t& code_point)
{
    code_point = kr_utf8_decode(&cursor, &remaining);
    if (code_point >= 0)
        return true;
    KR_LOG(KR_LOG_HI_DEBUG, "Failed to read glyph");
    // Callers loop until the remaining length runs out, so a failure has to use up a byte as well.
    ++cursor;
    --remaining;
    return false;
}

int LineStep(const kr_font_metrics& m)
{
    return m.descent + m.line_gap + m.ascent;
}

}  // namespace

kr_font::kr_font() = default;
kr_font::~kr_font() = default;

// The list is not sorted by code point (1025 follows 1103, 8364 follows 8381), so it cannot be
// searched as if it were.
const CodePointRanges& kr_font_code_point_ranges()
{
    // Latin, then the signs the GUI shows, then Cyrillic; the atlas follows this order.
    static const CodePointRanges ranges{{32, 127},     {163, 163},   {177, 177},   {1040, 1103},
                                        {1025, 1025}, {1105, 1105}, {8381, 8381}, {8364, 8364}};
    return ranges;
}

// Returns null as soon as a step fails, and whatever was made by then is freed. The font takes
// over the face and the atlas only once the atlas is rendered.
std::unique_ptr<kr_font> AbstractGraphicsContext::CreateFont(const uint8_t* data, uint32_t size, int height, int dpi,
                                                             const char* name)
{
    if (!text_service_ || !data || size == 0)
        return nullptr;
    auto face = text_service_->CreateFont(data, size, height, dpi, name);
    if (!face)
        return nullptr;
    auto atlas = CreateSurface();
    if (!atlas)
        return nullptr;
    auto font = std::make_unique<kr_font>();
    font->ranges = kr_font_code_point_ranges();
    if (!face->RenderAtlas(font->ranges, *atlas, font->layout, font->char_map))
        return nullptr;
    font->metrics = face->GetMetrics();  // after measuring, which stores the space advance
    font->face = std::move(face);
    font->atlas = std::move(atlas);
    return font;
}

// Makes glyphs[code_point] valid; the code point must not be negative. The table is indexed
// directly and grows on demand: a first 1040 makes 1041 entries and copies in the char_map entries
// up to 1040, so a later 65 returns at once. Characters the font lacks keep a default CharInfo,
// and the warning comes only when the table grows. Growing can move the entries, so take
// references after this call.
void AbstractGraphicsContext::check_charinfo_vector(kr_font* font, int32_t code_point)
{
    if (size_t(code_point) < font->glyphs.size())
        return;
    font->glyphs.resize(size_t(code_point) + 1, CharInfo{});
    for (auto it = font->char_map.begin(); it != font->char_map.end() && it->first <= code_point; ++it)
        font->glyphs[size_t(it->first)] = it->second;
    if (font->char_map.find(code_point) == font->char_map.end())
        KR_LOG(KR_LOG_WARNING, "Cannot find CharInfo for %d", code_point);
}

int AbstractGraphicsContext::CharacterAdvance(kr_font* font, int32_t code_point)
{
    check_charinfo_vector(font, code_point);
    const CharInfo& c = font->glyphs[size_t(code_point)];
    // RenderWords moves its pen by the same three parts, which keeps measured and drawn widths
    // equal.
    return c.bearing + c.width + c.rest;
}

// Each word carries the blanks that follow it: "Hi  there" gives "Hi" with two blanks and "there"
// with none. Leading blanks belong to an empty first word. Words hold byte offsets, not copies, so
// RenderWords needs the same text again.
void AbstractGraphicsContext::ExtractWords(std::vector<TextWord>& words, const char* text, int length, kr_font* font)
{
    words.clear();
    const auto* begin = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* cursor = begin;
    int32_t remaining = length;
    int32_t code_point = 0;
    while (remaining > 0 && *cursor != 0) {
        TextWord word{int(cursor - begin), 0, 0, 0, false};
        while (remaining > 0 && *cursor != 0 && !IsBlank(*cursor)) {
            if (NextCharacter(cursor, remaining, code_point))
                word.width += CharacterAdvance(font, code_point);
        }
        word.end = int(cursor - begin);
        bool first_blank = true;
        while (remaining > 0 && IsBlank(*cursor)) {
            NextCharacter(cursor, remaining, code_point);
            // Only the first blank of a run decides, so "\r\n" makes one line break, not two.
            if (first_blank)
                word.line_break = code_point == '\r' || code_point == '\n';
            first_blank = false;
            word.blank_width += CharacterAdvance(font, code_point);
        }
        words.push_back(word);
    }
}

// Draws words first to end - 1 on one line from x, without wrapping; extra is added to the gap
// after each word.
void AbstractGraphicsContext::RenderWords(const std::vector<TextWord>& words, size_t first, size_t end,
                                          const char* text, int x, int y, float extra, kr_font* font, bool shadow)
{
    const kr_font_metrics& m = font->metrics;
    const int margin = font->layout.margin;
    const float atlas_width = float(font->layout.width), atlas_height = float(font->layout.height);
    const int quad_height = m.ascent + m.descent + 2 * margin;
    const float dv = float(quad_height) / atlas_height;
    const auto* begin = reinterpret_cast<const uint8_t*>(text);
    int pen = x;
    float carried = 0.0f;
    for (size_t i = first; i < end; ++i) {
        const TextWord& word = words[i];
        const uint8_t* cursor = begin + word.start;
        int32_t remaining = word.end - word.start;
        int32_t code_point = 0;
        while (remaining > 0) {
            if (!NextCharacter(cursor, remaining, code_point))
                continue;
            check_charinfo_vector(font, code_point);
            const CharInfo& c = font->glyphs[size_t(code_point)];
            pen += c.bearing;
            // The quad reaches margin pixels beyond the glyph on every side: with margin 1, a
            // glyph 8 wide gets a quad 10 wide that starts one pixel left of the pen. The atlas
            // position is used without that shift, so it marks the corner of the cell including
            // its margin.
            const int quad_x = pen - margin, quad_y = y + c.top_offset - margin, quad_width = c.width + 2 * margin;
            const float u = float(c.atlas_x) / atlas_width, v = float(c.atlas_y) / atlas_height;
            const float du = float(quad_width) / atlas_width;
            if (shadow) {
                // The shadow is added before the glyph so that the glyph comes out on top of it.
                AddQuad(font->atlas.get(), quad_x + 1, quad_y + 1, quad_width, quad_height, u, v, du, dv, kShadowColor);
                AddQuad(font->atlas.get(), quad_x, quad_y, quad_width, quad_height, u, v, du, dv,
                        KR_CONTEXT_DRAW_TEXT_COLOR);
            } else {
                AddQuad(font->atlas.get(), quad_x, quad_y, quad_width, quad_height, u, v, du, dv, text_color_);
            }
            pen += c.width + c.rest;
        }
        // Justification spacing is fractional; the remainder is carried into the next gap.
        const int unspaced = pen + word.blank_width;
        pen = int(float(unspaced) + extra + carried + 0.5f);
        carried = extra - float(pen - unspaced);
    }
}

// With wrap set, *width is the limit on entry and the widest line on return. For a limit of 100, a
// word of 60 with a blank of 5 and then a word of 50 make 115, so the second starts a new line and
// the width becomes 60. On a false return both outputs are untouched.
bool AbstractGraphicsContext::MeasureText(const char* text, int length, kr_font* font, int* width, int* height,
                                          bool wrap)
{
    if (!text || !font)
        return false;
    const int limit = wrap ? *width : kNoWrap;
    ExtractWords(words_, text, TextLength(text, length), font);
    const kr_font_metrics& m = font->metrics;
    int line = 0, total_height = 0, widest = 0;
    for (const TextWord& word : words_) {
        if (line + word.width > limit) {
            total_height += LineStep(m);
            line = 0;
        }
        line += word.width;
        // Taken before the blanks are added, so trailing blanks do not widen the result.
        widest = std::max(widest, line);
        if (word.line_break) {
            total_height += LineStep(m);
            line = 0;
        } else {
            line += word.blank_width;
        }
    }
    // The last line has no line below it, so the gap is left out.
    if (line > 0)
        total_height += m.ascent + m.descent;
    *width = widest;
    *height = total_height;
    return true;
}

bool AbstractGraphicsContext::DrawText(const char* text, int length, kr_font* font, int x, int y)
{
    if (!text || !font)
        return false;
    ExtractWords(words_, text, TextLength(text, length), font);
    RenderWords(words_, 0, words_.size(), text, x, y, 0.0f, font, true);
    return true;
}

// A line is drawn only when the word that starts the next one is reached, because centring and
// justifying need its full width. Mode 0 does not wrap and starts new lines only at line breaks;
// nonzero modes other than centred and justified wrap with the left edge aligned. The box height
// is ignored, so lines can run past the bottom.
bool AbstractGraphicsContext::DrawTextBox(const char* text, int length, kr_font* font, int x, int y, int width, int,
                                          int mode)
{
    if (!text || !font)
        return false;
    ExtractWords(words_, text, TextLength(text, length), font);
    const int right = mode != 0 ? x + width : kNoWrap;
    const int step = LineStep(font->metrics);
    int pen = x, line_y = y, pending_blank = 0;
    size_t line_first = 0;
    bool line_break = false;
    for (size_t i = 0; i < words_.size(); ++i) {
        const TextWord& word = words_[i];
        if (pen + word.width > right || line_break) {
            const size_t words_in_line = i - line_first;
            if (mode == kBoxCentred) {
                RenderWords(words_, line_first, i, text, x + (right - pen) / 2, line_y, 0.0f, font, false);
            } else if (mode == kBoxJustified && words_in_line >= 1) {
                // The free space is shared among the gaps: three words that leave 12 pixels get 6
                // in each of two gaps. A single word has no gap, and the check avoids a division
                // by zero.
                const float extra = words_in_line > 1 ? float(right - pen) / float(words_in_line - 1) : 0.0f;
                RenderWords(words_, line_first, i, text, x, line_y, extra, font, false);
            } else {
                RenderWords(words_, line_first, i, text, x, line_y, 0.0f, font, false);
            }
            line_y += step;
            pen = x;
            pending_blank = 0;
            line_break = false;
            line_first = i;
        }
        pen += pending_blank + word.width;
        // Held back until another word joins the line, so pen stays at the end of the last word
        // and trailing blanks do not shift the alignment.
        pending_blank = word.blank_width;
        line_break = word.line_break;
    }
    // The last line is never justified.
    const int last_x = mode == kBoxCentred ? x + (right - pen) / 2 : x;
    // The loop never draws the line it ends on, so this does; with no words the range is empty and
    // nothing is drawn.
    RenderWords(words_, line_first, words_.size(), text, last_x, line_y, 0.0f, font, false);
    return true;
}
