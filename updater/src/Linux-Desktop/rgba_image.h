#pragma once
// A picture in memory, 32-bit pixels 0xAARRGGBB row by row, and its PNG form. Not shared
// between threads while it is written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    RgbaImage() = default;
    RgbaImage(int width, int height, uint32_t fill = 0) : width(width), height(height), pixels(size_t(width) * height, fill) {}

    uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Nothing for bytes that are no PNG or a picture larger than max_side on either side.
std::optional<RgbaImage> decode_png(const uint8_t* data, size_t size, int max_side = 4096);
bool write_png(const RgbaImage& image, const std::string& path);
