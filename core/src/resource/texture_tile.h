#pragma once
// TextureTile: one sprite of the in-player GUI, a surface of the ResourceManager's cache plus the
// frame rectangles cut from it and an animation rate, loaded from a sprite descriptor:
//     line 1  the PNG atlas resource name
//     line 2  frames per second (0: a still sprite)
//     then    one "x y width height" frame per line (each number as "%i" reads it)
// Lines end at any run of CR and LF characters; a line keeps at most 255 characters.
//
// Every draw uses the colour set last with kr_context_set_color and draws nothing without a
// surface or with a frame index out of range. A tile may be copied for drawing; the copy holds
// no reference and must not be released.
// Player thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kr_context.h"

class ResourceManager;

struct TileFrame {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

inline bool operator==(const TileFrame& a, const TileFrame& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class TextureTile {
public:
    static constexpr size_t kLineBufferSize = 256;
    // The frame index that stands for the current animation frame.
    static constexpr int kCurrentFrame = -1;

    // False (logged) when the tile is loaded already, the descriptor is missing or its atlas
    // gives no surface; the tile then stays as it was.
    bool load(kr_context* context, ResourceManager& resources, const std::string& descriptor);
    // A tile of one frame covering the whole picture of the PNG bytes, cached under the name.
    bool loadFromMemory(kr_context* context, ResourceManager& resources, const std::string& name,
                        const std::string& png);
    // Returns the surface reference, forgets surface and frames; true.
    bool release(kr_context* context, ResourceManager& resources);

    // The size of frame `index` (kCurrentFrame: the current animation frame); 0 when there is no
    // such frame.
    int getFrameWidth(int index = kCurrentFrame) const;
    int getFrameHeight(int index = kCurrentFrame) const;

    void drawFrame(kr_context* context, int x, int y, int index) const;
    void drawFrameStretched(kr_context* context, int x, int y, int width, int height, int index) const;
    void drawCurrentFrame(kr_context* context, int x, int y) const;
    // A frame scrolled sideways by `offset` pixels inside `visible_width` (0: the frame width):
    // its last `offset` pixels first, then its start, overlapping the seam by `overlap`.
    void drawFrameScrolled(kr_context* context, int x, int y, int index, int offset, int visible_width,
                           int overlap) const;
    // The current frame as a square clock face with the sector from 12 o'clock clockwise over
    // `angle` degrees cut away; nothing for angles outside [0, 360).
    void drawRadial(kr_context* context, int x, int y, double angle) const;

    // Moves the animation on by dt seconds, wrapping over the frames (the fraction is kept).
    void advance(double dt);

    AbstractSurface* surface() const { return surface_; }
    const std::vector<TileFrame>& frames() const { return frames_; }
    double framesPerSecond() const { return frames_per_second_; }
    int currentFrame() const { return static_cast<int>(position_); }

    // Copies one line into `line` (at most 255 characters, terminated) and skips the line end;
    // answers the bytes consumed, the offset of the next line.
    static size_t readLine(const uint8_t* data, size_t remaining, char (&line)[kLineBufferSize]);

private:
    const TileFrame* frame(int index) const;
    void drawPart(kr_context* context, const TileFrame& frame, int x, int y, int source_dx, int source_dy,
                  int width, int height) const;

    AbstractSurface* surface_ = nullptr;  // a reference held in the ResourceManager's cache
    std::vector<TileFrame> frames_;
    double frames_per_second_ = 0.0;
    double position_ = 0.0;  // the current frame is the integer part
};
