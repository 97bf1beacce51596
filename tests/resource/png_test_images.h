#pragma once
// PNG bytes made for the tests with libpng's own writer.

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit RGBA PNG of the pixels (R, G, B, A per pixel, rows top first).
std::string encode_rgba8(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);
// An 8-bit RGB PNG (R, G, B per pixel).
std::string encode_rgb8(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);
// A 16-bit RGBA PNG; keep alpha at 65535 so that the colour values are stored unchanged.
std::string encode_rgba16(uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels);
// A 16-bit grey PNG with alpha (grey, alpha per pixel).
std::string encode_grey_alpha16(uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels);
// An 8-bit grey PNG (one byte per pixel).
std::string encode_grey8(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);
// A palette PNG: one index per pixel into the colormap of R, G, B (and A with with_alpha,
// stored as a transparency chunk) entries. Up to 16 entries give fewer bits per pixel.
std::string encode_palette(uint32_t width, uint32_t height, const std::vector<uint8_t>& indexes,
                           const std::vector<uint8_t>& colormap, bool with_alpha);
// The PNG with another width and height in its header (and a matching header checksum).
std::string with_header_size(std::string png, uint32_t width, uint32_t height);
// A w x h RGBA8 picture whose pixel (x, y) is (x, y, x ^ y, 255).
std::vector<uint8_t> gradient_rgba8(uint32_t width, uint32_t height);
