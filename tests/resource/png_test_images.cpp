/*
 * Builds PNG files in memory for the tests with libpng's simplified write API. The encode_
 * functions pick a pixel format and hand their samples to one shared helper, which throws
 * std::runtime_error with libpng's message when writing fails. with_header_size patches a finished
 * PNG instead, and gradient_rgba8 supplies predictable pixels. No function checks that a vector is
 * long enough for the given width and height, so callers must pass matching sizes.
 */
#include "png_test_images.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace {

std::string encode(uint32_t width, uint32_t height, uint32_t format, const void* pixels,
                   const std::vector<uint8_t>& colormap = {})
{
    png_image image;
    // libpng expects the structure to be zeroed and its version to be set before any other use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // Entries are counted in colours, not bytes: 12 bytes of R, G, B make 4 entries, and 8 bytes
    // with alpha make 2. An empty colormap gives 0.
    image.colormap_entries = static_cast<png_uint_32>(colormap.size() / PNG_IMAGE_SAMPLE_CHANNELS(format));
    const void* map = colormap.empty() ? nullptr : colormap.data();
    png_alloc_size_t size = 0;
    // With no buffer the call just reports the size it needs. The zero after the size keeps 16-bit
    // samples at 16 bits, and the zero after the pixels means tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, map))
        throw std::runtime_error(image.message);
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, &png[0], &size, 0, pixels, 0, map))
        throw std::runtime_error(image.message);
    // The second call sets size to the number of bytes it wrote, so the string is trimmed to that.
    png.resize(size);
    return png;
}

// Writes the highest byte first, as PNG stores its numbers: 4096 becomes 00 00 10 00. The string
// must already reach to offset + 4.
void put_be32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

}  // namespace

std::string encode_rgba8(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels)
{
    return encode(width, height, PNG_FORMAT_RGBA, pixels.data());
}

std::string encode_rgb8(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels)
{
    return encode(width, height, PNG_FORMAT_RGB, pixels.data());
}

std::string encode_rgba16(uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels)
{
    return encode(width, height, PNG_FORMAT_LINEAR_RGB_ALPHA, pixels.data());
}

std::string encode_grey_alpha16(uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels)
{
    return encode(width, height, PNG_FORMAT_LINEAR_Y_ALPHA, pixels.data());
}

std::string encode_grey8(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels)
{
    return encode(width, height, PNG_FORMAT_GRAY, pixels.data());
}

std::string encode_palette(uint32_t width, uint32_t height, const std::vector<uint8_t>& indexes,
                           const std::vector<uint8_t>& colormap, bool with_alpha)
{
    return encode(width, height, with_alpha ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP, indexes.data(),
                  colormap);
}

std::string with_header_size(std::string png, uint32_t width, uint32_t height)
{
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, then the CRC of
    // type and data.
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    // The checksum starts at the chunk type, offset 12, and covers 4 + 13 bytes, which ends at 29
    // where it is stored. It must be computed after both sizes are in place, or a decoder would
    // reject the header for its checksum instead of its size.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    put_be32(png, 29, static_cast<uint32_t>(crc));
    return png;
}

std::vector<uint8_t> gradient_rgba8(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels;
    // Pixel (2, 1) is 2, 1, 3, 255. Coordinates are cut to one byte, so the pattern repeats beyond
    // 256 pixels.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
    return pixels;
}
