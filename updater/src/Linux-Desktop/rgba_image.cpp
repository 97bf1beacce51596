/*
 * Converts between PNG data and RgbaImage through libpng, with PngImage holding the library's
 * state for the length of one call.
 */
#include "rgba_image.h"

#include <png.h>

#include <cstring>

namespace {

// The simplified libpng interface, which frees its own state on every path.
struct PngImage {
    png_image image;
    PngImage()
    {
        // libpng expects the structure zeroed and its version set before the first call.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
};

}  // namespace

std::optional<RgbaImage> decode_png(const uint8_t* data, size_t size, int max_side)
{
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, data, size))
        return std::nullopt;
    // Checked on the header alone, before the pixel buffer is allocated, so a picture with huge
    // sides costs no memory.
    if (png.image.width == 0 || png.image.height == 0 || png.image.width > uint32_t(max_side) ||
        png.image.height > uint32_t(max_side))
        return std::nullopt;
    // BGRA bytes in memory are 0xAARRGGBB words on a little-endian machine.
    png.image.format = PNG_FORMAT_BGRA;
    RgbaImage result(int(png.image.width), int(png.image.height));
    // A row stride of 0 means rows without padding, which is how pixels is laid out.
    if (!png_image_finish_read(&png.image, nullptr, result.pixels.data(), 0, nullptr))
        return std::nullopt;
    return result;
}

bool write_png(const RgbaImage& image, const std::string& path)
{
    PngImage png;
    png.image.width = png_uint_32(image.width);
    png.image.height = png_uint_32(image.height);
    png.image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&png.image, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}
