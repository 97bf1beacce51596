/*
 * Loads sprites and draws their frames. load walks the descriptor with readLine: the atlas name
 * gives the surface, the next line the rate, the remaining lines the frames; loadFromMemory makes
 * one frame from a whole picture instead. A successful load holds one reference in the
 * ResourceManager, which release gives back, and a loaded tile refuses another load until then.
 * advance moves position_, whose integer part is the current frame. The size and draw methods find
 * their rectangle through frame(), and a null from it means size 0 or no drawing.
 */
#include "resource/texture_tile.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/parse_integer.h"
#include "logger/logger.h"
#include "resource/resource_manager.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// One number as the scanf conversion "%i" reads it (blanks, optional sign, decimal, 0x
// hexadecimal or leading-0 octal), refusing values outside 32 bits.
bool parse_number(const char*& cursor, int32_t& value)
{
    size_t consumed = 0;
    const std::optional<int64_t> number = parse_integer(cursor, IntegerRules::scanf_i(), &consumed);
    if (!number)
        return false;
    // The cursor moves only on success, so successive calls walk along one line.
    cursor += consumed;
    value = static_cast<int32_t>(*number);
    return true;
}

// Stops at the first number that fails and ignores whatever follows the fourth. "0 0 64 32" gives
// a 64 x 32 frame at the atlas origin, while "0 0 64" is refused. The caller's pointer does not
// move, so the whole line can still be logged.
bool parse_frame(const char* line, TileFrame& frame)
{
    return parse_number(line, frame.x) && parse_number(line, frame.y) && parse_number(line, frame.width) &&
           parse_number(line, frame.height);
}

bool is_line_end(uint8_t byte)
{
    return byte == '\r' || byte == '\n';
}

// A screen position in pixels or, in the direction table of drawRadial, a unit step.
struct Point {
    int x;
    int y;
};

}  // namespace

size_t TextureTile::readLine(const uint8_t* data, size_t remaining, char (&line)[kLineBufferSize])
{
    // Two counts are needed: consumed covers every byte passed over, kept only those stored. For
    // "ab", CR LF CR LF, "cd" the line is "ab" and the result 6, the offset of "cd".
    size_t consumed = 0;
    size_t kept = 0;
    while (consumed < remaining && !is_line_end(data[consumed])) {
        // Bytes beyond the buffer are dropped but still consumed, so the tail of a 300-byte line
        // does not turn up as the next line. One place stays free for the terminator.
        if (kept < kLineBufferSize - 1)
            line[kept++] = static_cast<char>(data[consumed]);
        ++consumed;
    }
    line[kept] = '\0';
    while (consumed < remaining && is_line_end(data[consumed]))
        ++consumed;
    return consumed;
}

bool TextureTile::load(kr_context* context, ResourceManager& resources, const std::string& descriptor)
{
    if (surface_ != nullptr) {
        KR_LOG(KR_LOG_WARNING, "Loading of already loaded texture tile [%s]", descriptor.c_str());
        return false;
    }
    kr_resource* resource = resources.loadResource(context, descriptor.c_str());
    if (resource == nullptr) {
        KR_LOG(KR_LOG_ERROR, "Failed to load texture tile descriptor [%s]", descriptor.c_str());
        return false;
    }
    // The cursor points into the resource's own bytes, so the resource must stay loaded until the
    // last line is read.
    const uint8_t* cursor = resource->data;
    size_t remaining = resource->size;
    char line[kLineBufferSize];
    auto next_line = [&]() {
        const size_t consumed = readLine(cursor, remaining, line);
        cursor += consumed;
        remaining -= consumed;
    };

    next_line();
    surface_ = resources.getSurface(context, line);
    if (surface_ != nullptr) {
        next_line();
        // Text that is not a number reads as 0, which makes a still sprite.
        frames_per_second_ = std::strtod(line, nullptr);
        // readLine also swallows the line ends after a line, so a newline at the end of the
        // descriptor does not produce an empty frame line.
        while (remaining > 0) {
            next_line();
            TileFrame frame{};
            if (parse_frame(line, frame))
                frames_.push_back(frame);
            else
                KR_LOG(KR_LOG_WARNING, "Frame line [%s] of texture tile [%s] skipped: it needs four numbers", line,
                       descriptor.c_str());
        }
    }
    // Runs whether or not the atlas gave a surface, so the resource is returned on both paths.
    resources.free(context, resource);
    if (surface_ == nullptr) {
        KR_LOG(KR_LOG_ERROR, "Failed to retrieve texture tile surface [%s]", descriptor.c_str());
        return false;
    }
    return true;
}

bool TextureTile::loadFromMemory(kr_context* context, ResourceManager& resources, const std::string& name,
                                 const std::string& png)
{
    if (surface_ != nullptr) {
        KR_LOG(KR_LOG_WARNING, "Loading of already loaded texture tile from memory");
        return false;
    }
    int width = 0;
    int height = 0;
    surface_ = resources.getSurface(context, name, png, width, height);
    if (surface_ == nullptr) {
        KR_LOG(KR_LOG_ERROR, "Failed to retrieve texture tile surface from memory");
        return false;
    }
    // The size is filled in on a cache hit too, so the frame covers the picture either way.
    frames_.push_back(TileFrame{0, 0, width, height});
    return true;
}

bool TextureTile::release(kr_context* context, ResourceManager& resources)
{
    if (surface_ != nullptr)
        resources.releaseSurface(context, surface_);
    // releaseSurface clears the pointer only for a surface it knows; this covers the other case. A
    // second release finds null and gives nothing back twice.
    surface_ = nullptr;
    frames_.clear();
    return true;
}

const TileFrame* TextureTile::frame(int index) const
{
    if (index == kCurrentFrame)
        index = currentFrame();
    // Also catches a tile without frames, where even the current frame 0 is out of range. The
    // pointer returned is valid only until frames_ changes.
    if (index < 0 || static_cast<size_t>(index) >= frames_.size())
        return nullptr;
    return &frames_[static_cast<size_t>(index)];
}

int TextureTile::getFrameWidth(int index) const
{
    const TileFrame* found = frame(index);
    return found != nullptr ? found->width : 0;
}

int TextureTile::getFrameHeight(int index) const
{
    const TileFrame* found = frame(index);
    return found != nullptr ? found->height : 0;
}

// Draws the part of `frame` that starts (source_dx, source_dy) into it, unscaled, at (x, y).
void TextureTile::drawPart(kr_context* context, const TileFrame& frame, int x, int y, int source_dx, int source_dy,
                           int width, int height) const
{
    kr_context_draw_surface(context, surface_, x, y, width, height, frame.x + source_dx, frame.y + source_dy, width,
                            height);
}

void TextureTile::drawFrame(kr_context* context, int x, int y, int index) const
{
    const TileFrame* found = frame(index);
    if (surface_ == nullptr || found == nullptr)
        return;
    drawPart(context, *found, x, y, 0, 0, found->width, found->height);
}

void TextureTile::drawFrameStretched(kr_context* context, int x, int y, int width, int height, int index) const
{
    const TileFrame* found = frame(index);
    if (surface_ == nullptr || found == nullptr)
        return;
    kr_context_draw_surface(context, surface_, x, y, width, height, found->x, found->y, found->width, found->height);
}

void TextureTile::drawCurrentFrame(kr_context* context, int x, int y) const
{
    drawFrame(context, x, y, kCurrentFrame);
}

void TextureTile::drawFrameScrolled(kr_context* context, int x, int y, int index, int offset, int visible_width,
                                    int overlap) const
{
    const TileFrame* found = frame(index);
    if (surface_ == nullptr || found == nullptr)
        return;
    // The part before the seam. With a frame 100 wide, offset 30, visible width 80 and overlap 2,
    // it draws 30 columns from frame column 70 at x. The offset must not exceed the frame width,
    // or the source would start left of the frame.
    const int shown_end = std::min(visible_width, offset);
    if (shown_end > 0)
        drawPart(context, *found, x, y, found->width - offset, 0, shown_end, found->height);
    if (visible_width == 0)
        visible_width = found->width;
    // The part after the seam: in the same example 52 columns from frame column 0 at x + 28,
    // ending at x + 80. Once the offset reaches the visible width, the first part fills everything
    // and this one is left out.
    if (offset < visible_width)
        drawPart(context, *found, x + offset - overlap, y, 0, 0, overlap + visible_width - offset, found->height);
}

void TextureTile::drawRadial(kr_context* context, int x, int y, double angle) const
{
    const TileFrame* found = frame(kCurrentFrame);
    // Written as a negated comparison so that a NaN angle is refused as well.
    if (surface_ == nullptr || found == nullptr || !(angle >= 0.0) || angle >= 360.0)
        return;
    // The width alone sets the size of the face; the height is not consulted. An odd width loses a
    // column: 65 gives a half of 32 and a face of 64.
    const int half = found->width / 2;
    const Point centre{x + half, y + half};
    // Source points are the screen points moved into the frame: the picture is not stretched.
    const int source_dx = found->x - x;
    const int source_dy = found->y - y;
    auto quadrant = [&](int left, int top) {
        kr_context_draw_surface(context, surface_, left, top, half, half, left + source_dx, top + source_dy, half,
                                half);
    };
    auto triangle = [&](Point a, Point b, Point c) {
        kr_context_draw_surface_triangle(context, surface_, a.x, a.y, b.x, b.y, c.x, c.y, a.x + source_dx,
                                         a.y + source_dy, b.x + source_dx, b.y + source_dy, c.x + source_dx,
                                         c.y + source_dy);
    };

    // Whole quadrants still visible, clockwise from 12 o'clock.
    if (angle == 0.0)
        quadrant(centre.x, y);
    // The tests include the boundary: at exactly 90 degrees the quadrant from 3 to 6 o'clock is
    // still whole. At 100 only the two left quadrants pass, and the triangles below draw the rest
    // of the lower right one.
    if (angle <= 90.0)
        quadrant(centre.x, centre.y);
    if (angle <= 180.0)
        quadrant(x, centre.y);
    if (angle <= 270.0)
        quadrant(x, y);

    // The quadrant that holds the cut edge, drawn from the ray clockwise to its end.
    const int cut = static_cast<int>(angle / 90.0);
    const double within = angle - cut * 90.0;
    // On a multiple of 90 the whole quadrants above already make up the picture.
    if (within == 0.0)
        return;
    // Screen directions of 12, 3, 6 and 9 o'clock; quadrant q runs from direction q to q + 1.
    static const Point kDirections[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const Point start = kDirections[cut];
    // An angle below 360 keeps cut at 3 or less; the modulo lets the last quadrant end at 12
    // o'clock again.
    const Point end = kDirections[(cut + 1) % 4];
    const Point end_middle{centre.x + half * end.x, centre.y + half * end.y};
    if (within < 45.0) {
        // The edge lies on the side the quadrant starts on, `along` pixels from its middle.
        const int along = static_cast<int>(half * std::tan(within * kPi / 180.0));
        // For 30 degrees and a half of 32, along is 32 x tan 30 = 18.47, cut to 18, so the edge is
        // 18 right of and 32 above the centre. What remains has four corners, hence two triangles.
        const Point edge{centre.x + half * start.x + along * end.x, centre.y + half * start.y + along * end.y};
        const Point corner{centre.x + half * (start.x + end.x), centre.y + half * (start.y + end.y)};
        triangle(centre, edge, corner);
        triangle(centre, corner, end_middle);
    } else {
        // The edge lies on the side the quadrant ends on, `along` pixels before its middle.
        const double exact = half * std::tan((90.0 - within) * kPi / 180.0);
        // Rounds to nearest above 315 degrees and truncates elsewhere. With a half of 32, 340
        // degrees gives 11.65 and so 12, while 70 degrees has the same exact value and gives 11.
        const int along = angle > 315.0 ? static_cast<int>(std::lround(exact)) : static_cast<int>(exact);
        const Point edge{end_middle.x + along * start.x, end_middle.y + along * start.y};
        triangle(centre, edge, end_middle);
    }
}

void TextureTile::advance(double dt)
{
    position_ += frames_per_second_ * dt;
    if (!(position_ >= 0.0))  // a negative step or a NaN rate starts the animation again
        position_ = 0.0;
    // Four frames at 10 per second, position 3.75 and a step of 0.05 s give 4.25, which wraps to
    // 0.25, frame 0. fmod also copes with a step longer than a whole cycle; without frames it is
    // skipped, as a zero divisor would give NaN.
    const double count = static_cast<double>(frames_.size());
    // Wraps over whole cycles and keeps the fraction.
    if (count > 0.0 && position_ >= count)
        position_ = std::fmod(position_, count);
}
