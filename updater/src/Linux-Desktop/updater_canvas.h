#pragma once
// Anti-aliased drawing of the updater window's shapes into an RgbaImage: a polygon's outline
// with a pen of a given width and a polygon's fill by the nonzero winding rule. Coordinates are
// pixel centres, as the window's layout gives them. One thread at a time per image.

#include <cstdint>
#include <vector>

#include "rgba_image.h"

struct CanvasPoint {
    double x;
    double y;
};

// Mixes colour (0xAARRGGBB, its alpha times coverage 0..1) over the pixel; outside: nothing.
void blend_pixel(RgbaImage& image, int x, int y, uint32_t colour, double coverage);

void stroke_polygon(RgbaImage& image, const std::vector<CanvasPoint>& points, double pen_width, uint32_t colour);
void fill_polygon(RgbaImage& image, const std::vector<CanvasPoint>& points, uint32_t colour);
