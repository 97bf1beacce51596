/*
 * Draws polygons by visiting each pixel of their clipped bounding box, working out how much of it
 * the shape covers and passing that share to blend_pixel. Outlines take the share from the
 * distance to the nearest edge, fills from sample points tested with winding_number. The last
 * point is joined to the first in both.
 */
#include "updater_canvas.h"

#include <algorithm>
#include <cmath>

namespace {

// Sub-samples per pixel side for the fill's coverage.
constexpr int kSamples = 4;

struct Box {
    int left, top, right, bottom;  // inclusive, clipped to the image
};

// Needs at least one point, which both callers check. A shape wholly outside the image gives a
// right below left or a bottom below top, so the callers' loops do nothing.
Box bounds(const RgbaImage& image, const std::vector<CanvasPoint>& points, double margin)
{
    double left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (const CanvasPoint& p : points) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    return Box{std::max(0, int(std::floor(left - margin))), std::max(0, int(std::floor(top - margin))),
               std::min(image.width - 1, int(std::ceil(right + margin))),
               std::min(image.height - 1, int(std::ceil(bottom + margin)))};
}

double distance_to_segment(double x, double y, const CanvasPoint& a, const CanvasPoint& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    // length is the squared length. Clamping t keeps the nearest point on the segment: from (0,0)
    // to (10,0), the point (13,4) gives t = 1.3, cut to 1, and a distance of 5. A segment of no
    // length counts as its point a.
    const double t = length > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

int winding_number(double x, double y, const std::vector<CanvasPoint>& points)
{
    int winding = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const CanvasPoint& a = points[i];
        const CanvasPoint& b = points[(i + 1) % points.size()];
        const double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        // Each edge includes one end's y and leaves out the other's, so a corner exactly at y is
        // not counted twice. In a square from (0,0) to (4,4), the point (2,2) gets +1 from the
        // right edge and nothing from the left; (-1,2) gets +1 and -1, which is outside.
        if (a.y <= y && b.y > y && side > 0)
            ++winding;
        else if (a.y > y && b.y <= y && side < 0)
            --winding;
    }
    return winding;
}

uint8_t channel(uint32_t colour, int shift)
{
    return uint8_t(colour >> shift);
}

}  // namespace

void blend_pixel(RgbaImage& image, int x, int y, uint32_t colour, double coverage)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage <= 0)
        return;
    const double alpha = std::min(1.0, coverage) * channel(colour, 24) / 255.0;
    uint32_t& pixel = image.at(x, y);
    // The result is opaque whatever alpha the pixel had. Opaque black at coverage 0.5 over white
    // gives 127.5, rounded to 128 in each channel.
    uint32_t result = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const double mixed = channel(pixel, shift) * (1 - alpha) + channel(colour, shift) * alpha;
        result |= uint32_t(std::lround(mixed)) << shift;
    }
    pixel = result;
}

void stroke_polygon(RgbaImage& image, const std::vector<CanvasPoint>& points, double pen_width, uint32_t colour)
{
    if (points.size() < 2)
        return;
    const Box box = bounds(image, points, pen_width + 1);
    for (int y = box.top; y <= box.bottom; ++y) {
        for (int x = box.left; x <= box.right; ++x) {
            // The nearest edge decides and the pixel is blended once, so corners where two edges
            // meet do not turn darker. A pen of width 1 gives full cover at distance 0, half at
            // 0.5 and none from 1 on.
            double nearest = 1e9;
            for (size_t i = 0; i < points.size(); ++i)
                nearest = std::min(nearest, distance_to_segment(x, y, points[i], points[(i + 1) % points.size()]));
            // A pen of width w covers a pixel fully within w/2 of the line, fading over one pixel.
            blend_pixel(image, x, y, colour, std::clamp(pen_width / 2 + 0.5 - nearest, 0.0, 1.0));
        }
    }
}

void fill_polygon(RgbaImage& image, const std::vector<CanvasPoint>& points, uint32_t colour)
{
    if (points.size() < 3)
        return;
    const Box box = bounds(image, points, 1);
    for (int y = box.top; y <= box.bottom; ++y) {
        for (int x = box.left; x <= box.right; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Pixel x reaches from x - 0.5 to x + 0.5; the four samples lie at -0.375,
                    // -0.125, 0.125 and 0.375 from its centre.
                    const double px = x - 0.5 + (sx + 0.5) / kSamples;
                    const double py = y - 0.5 + (sy + 0.5) / kSamples;
                    inside += winding_number(px, py, points) != 0;
                }
            }
            // A share of 16 samples: a rectangle whose left edge is at x = 20 covers 8 of them in
            // pixel 20, so that column is drawn at half strength.
            blend_pixel(image, x, y, colour, double(inside) / (kSamples * kSamples));
        }
    }
}
