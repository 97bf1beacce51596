#pragma once
// A texture of the graphics context (sprite atlases, font atlases), loaded from pixel buffers.
// Player thread only.

#include <cstdint>

class AbstractGraphicsContext;

class AbstractSurface {
public:
    explicit AbstractSurface(AbstractGraphicsContext* owner) : owner_(owner) {}
    virtual ~AbstractSurface() = default;
    AbstractSurface(const AbstractSurface&) = delete;
    AbstractSurface& operator=(const AbstractSurface&) = delete;

    // Replaces the pixels: rows of width pixels in the kr_color_space_format, without padding.
    // Failures are logged; a format a surface cannot hold raises std::logic_error.
    virtual void LoadFromBuffer(const uint8_t* pixels, int width, int height, int format) = 0;
    // Makes this the texture of the following draws.
    virtual void Bind() = 0;

    // A quad at the screen rectangle showing the source rectangle (surface pixels), tinted by
    // the owner's current colour.
    void DrawRect(int x, int y, int width, int height, int source_x, int source_y, int source_width,
                  int source_height);
    // One textured triangle: three screen points, then the three matching surface points.
    void DrawTriangle(const int screen[6], const int source[6]);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

protected:
    AbstractGraphicsContext* owner_;
    uint32_t width_ = 0;  // of the loaded pixels; 0 before the first load
    uint32_t height_ = 0;
};
