/*
 * Turns a rendered frame into a pass or fail answer by way of PNG files. CompareWithReference
 * writes the rendering first, then either stores it as the new reference or reads the old one back
 * and counts the differing channels. Both PNG helpers use libpng's simplified API with tightly
 * packed rows of four bytes a pixel, so buffers can be compared byte by byte.
 */
#include "test_pictures.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>

// The buffer must hold width * height * 4 bytes, since libpng is given only the dimensions and
// cannot see the vector's size.
bool WriteBgrxPng(const std::string& path, const std::vector<uint8_t>& bgrx, int width, int height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_BGRA;
    // The fourth byte of each pixel is padding but would be stored as alpha, so it is set to
    // opaque in a copy and the caller's pixels stay untouched.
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
    // The format has to be set before PNG_IMAGE_SIZE, which derives the byte count from it; libpng
    // converts files stored in another layout.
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
        // Buffers of unequal size count as wholly different; worst stays 0 because no channel was
        // compared.
        result.differing = std::max(expected.size(), actual.size());
        return result;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const int difference = std::abs(int(expected[i]) - int(actual[i]));
        result.worst = std::max(result.worst, difference);
        // A difference equal to the tolerance still passes: at tolerance 2, a difference of 2 is
        // accepted and 3 is counted.
        if (difference > channel_tolerance)
            ++result.differing;
    }
    return result;
}

ReferenceComparison CompareWithReference(const std::vector<uint8_t>& bgrx, int width, int height,
                                         const std::string& rendering_path, const std::string& reference_path,
                                         const char* update_variable, int channel_tolerance)
{
    ReferenceComparison comparison;
    if (!WriteBgrxPng(rendering_path, bgrx, width, height)) {
        comparison.result = ::testing::AssertionFailure() << "cannot write " << rendering_path;
        return comparison;
    }
    // Only the variable's presence counts, so an empty value also updates the reference.
    if (std::getenv(update_variable)) {
        comparison.written = WriteBgrxPng(reference_path, bgrx, width, height);
        if (!comparison.written)
            comparison.result = ::testing::AssertionFailure() << "cannot write " << reference_path;
        return comparison;
    }
    std::vector<uint8_t> expected;
    int expected_width = 0, expected_height = 0;
    if (!ReadBgraPng(reference_path, &expected, &expected_width, &expected_height)) {
        comparison.result = ::testing::AssertionFailure() << "cannot read " << reference_path;
        return comparison;
    }
    // Checked apart from the byte count, because 64 x 36 and 36 x 64 pictures have equally large
    // buffers.
    if (expected_width != width || expected_height != height) {
        comparison.result = ::testing::AssertionFailure() << reference_path << " is " << expected_width << " x "
                                                          << expected_height << ", the rendering " << width
                                                          << " x " << height;
        return comparison;
    }
    const PictureDifference difference = ComparePictures(expected, bgrx, channel_tolerance);
    // The limit is taken from all bytes, alpha included, and rounds down: a 64 x 48 picture has
    // 12288 bytes, so 12 differing values pass and 13 fail. Under 1000 bytes none may differ.
    if (difference.differing > expected.size() / 1000)
        comparison.result = ::testing::AssertionFailure()
                            << difference.differing << " channel values differ from " << reference_path
                            << " (worst by " << difference.worst << "); the rendering is " << rendering_path;
    return comparison;
}
