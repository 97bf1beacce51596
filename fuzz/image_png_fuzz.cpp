// Feeds arbitrary bytes to the PNG decoder, which also decodes pictures sent by the service.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resource/image_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImagePng image;
    if (image.decode(data, size) != 0) {
        if (image.hasPixels() || image.width() != 0 || image.height() != 0)
            std::abort();
        return 0;
    }
    if (!image.hasPixels() || image.width() == 0 || image.height() == 0 || image.width() > ImagePng::kMaxSide ||
        image.height() > ImagePng::kMaxSide || image.rowBytes() * image.height() > ImagePng::kMaxPixelBytes)
        std::abort();
    // Every row must be readable in full.
    unsigned sum = 0;
    for (uint32_t row = 0; row < image.height(); ++row)
        sum += image.row(row)[0] + image.row(row)[image.rowBytes() - 1];
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
