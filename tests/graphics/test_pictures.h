#pragma once
// Presented frames as PNG files, and their comparison with stored references, for the tests
// that render pictures through the CPU device.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Rows of B, G, R, X pixels as an opaque PNG file; false when it cannot be written.
bool WriteBgrxPng(const std::string& path, const std::vector<uint8_t>& bgrx, int width, int height);
// A PNG file as rows of B, G, R, A pixels; false when it cannot be read.
bool ReadBgraPng(const std::string& path, std::vector<uint8_t>* bgra, int* width, int* height);

// How far a rendering is from its reference: colour channels (alpha ignored) that differ by more
// than the channel tolerance, and the largest difference.
struct PictureDifference {
    size_t differing = 0;
    int worst = 0;
};
PictureDifference ComparePictures(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                  int channel_tolerance);

// A rendering against its stored reference: the rendering is written to rendering_path (for a
// look at it), then compared with the reference at the channel tolerance; at most one channel
// value in a thousand may differ by more. When the environment variable update_variable is set,
// the rendering becomes the new reference instead and `written` is set (the test then skips).
struct ReferenceComparison {
    bool written = false;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
};
ReferenceComparison CompareWithReference(const std::vector<uint8_t>& bgrx, int width, int height,
                                         const std::string& rendering_path, const std::string& reference_path,
                                         const char* update_variable, int channel_tolerance);
