#include "test_pictures.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>

bool WriteBgrxPng(const std::string& path, const std::vector<uint8_t>& bgrx, int width, int height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> opaque(bgrx);
    for (size_t i = 3; i < opaque.size(); i += 4)
        opaque[i] = 0xff;
    return png_image_write_to_file(&image, path.c_str(), 0, opaque.data(), 0, nullptr) != 0;
}

bool ReadBgraPng(const std::string& path, std::vector<uint8_t>* bgra, int* width, int* height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    bgra->resize(PNG_IMAGE_SIZE(image));
    *width = int(image.width);
    *height = int(image.height);
    return png_image_finish_read(&image, nullptr, bgra->data(), 0, nullptr) != 0;
}

PictureDifference ComparePictures(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                  int channel_tolerance)
{
    PictureDifference result;
    if (expected.size() != actual.size()) {
        result.differing = std::max(expected.size(), actual.size());
        return result;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const int difference = std::abs(int(expected[i]) - int(actual[i]));
        result.worst = std::max(result.worst, difference);
        if (difference > channel_tolerance)
            ++result.differing;
    }
    return result;
}
