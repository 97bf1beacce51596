/*
 * Runs PNG bytes made by the png_test_images encoders through ImagePng and compares the decoded
 * rows with the pixels that went in. Pictures of other depths and layouts must come out as 8-bit
 * RGBA, four bytes a pixel. Both decode and load_image answer 0 for success and 1 for failure, and
 * a failed decode must leave no pixels and zero sizes, even where the image held a picture before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kr_context.h"
#include "png_test_images.h"
#include "resource/image_png.h"
#include "temp_folder.h"

namespace {

// The pointer looks into the string's own buffer, so the string must outlive the decode call and
// stay unchanged during it.
const uint8_t* bytes(const std::string& data)
{
    return reinterpret_cast<const uint8_t*>(data.data());
}

// Copies rowBytes() * height() bytes in one go, which relies on the rows lying one after another
// without gaps. Call it after a successful decode, when pixels() is not null.
std::vector<uint8_t> decoded_pixels(const ImagePng& image)
{
    return std::vector<uint8_t>(image.pixels(), image.pixels() + image.rowBytes() * image.height());
}

void expect_empty(const ImagePng& image)
{
    EXPECT_FALSE(image.hasPixels());
    EXPECT_EQ(image.pixels(), nullptr);
    EXPECT_EQ(image.width(), 0u);
    EXPECT_EQ(image.height(), 0u);
    EXPECT_EQ(image.bitDepth(), 0);
    EXPECT_EQ(image.rowBytes(), 0u);
}

TEST(ImagePngTest, EightBitRgbaDecodesToItsRowsTopFirst)
{
    const std::vector<uint8_t> pixels = gradient_rgba8(3, 2);
    ImagePng image;
    const std::string png = encode_rgba8(3, 2, pixels);
    ASSERT_EQ(image.decode(bytes(png), png.size()), 0);
    EXPECT_TRUE(image.hasPixels());
    EXPECT_EQ(image.width(), 3u);
    EXPECT_EQ(image.height(), 2u);
    EXPECT_EQ(image.format(), CSF_RGBA);
    EXPECT_EQ(image.bitDepth(), 8);
    EXPECT_EQ(image.rowBytes(), 12u);
    // The bytes of a row beyond one per pixel: 3 * 4 - 3 = 9.
    EXPECT_EQ(image.rowExtraBytes(), 12u - 3u);
    EXPECT_EQ(decoded_pixels(image), pixels);
    // Row 1 starts one row length, 12 bytes, into the buffer. Index 2 is past the last row of a
    // picture two rows high and must give null rather than a pointer behind the pixels.
    EXPECT_EQ(image.row(1), image.pixels() + 12);
    EXPECT_EQ(image.row(2), nullptr);
}

// A 16-bit RGBA picture would reach the surface with two bytes per channel read as one.
TEST(ImagePngTest, SixteenBitRgbaIsBroughtDownToEightBitRgba)
{
    // The value 0xFF00 tells two conversions apart: keeping the high byte gives 0xFF, as expected
    // here, while scaling by 255 / 65535 would give 0xFE. Both alpha values are 0xFFFF so that the
    // encoder stores the colours unchanged.
    const std::vector<uint16_t> pixels = {0xABCD, 0x1234, 0xFF00, 0xFFFF, 0x0101, 0x8080, 0x7F7F, 0xFFFF};
    ImagePng image;
    const std::string png = encode_rgba16(2, 1, pixels);
    ASSERT_EQ(image.decode(bytes(png), png.size()), 0);
    EXPECT_EQ(image.format(), CSF_RGBA);
    EXPECT_EQ(image.bitDepth(), 8);
    EXPECT_EQ(image.rowBytes(), 8u);
    const std::vector<uint8_t> expected = {0xAB, 0x12, 0xFF, 0xFF, 0x01, 0x80, 0x7F, 0xFF};
    EXPECT_EQ(decoded_pixels(image), expected);
}

// Palette, grey and RGB pictures hold three bytes a pixel or less: they are expanded to 8-bit
// RGBA, the only layout of the service's pictures a surface takes.
TEST(ImagePngTest, PaletteGreyAndRgbPicturesAreExpandedToRgba)
{
    const std::vector<uint8_t> four_colours = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const std::vector<uint8_t> two_colours_with_alpha = {1, 2, 3, 0, 200, 201, 202, 128};
    // In the first case the indexes 3, 0, 2 pick the colours at byte offsets 9, 0 and 6 of the
    // colormap, hence 100, 110, 120 first. Sources without alpha must get 255, grey is repeated in
    // R, G and B, and the transparent palette keeps its own alpha of 128 and 0.
    const struct {
        const char* name;
        std::string png;
        std::vector<uint8_t> rgba;
    } cases[] = {
        {"palette of 4 colours (2 bits a pixel)",
         encode_palette(3, 1, {3, 0, 2}, four_colours, false),
         {100, 110, 120, 255, 10, 20, 30, 255, 70, 80, 90, 255}},
        {"palette with transparency", encode_palette(2, 1, {1, 0}, two_colours_with_alpha, true),
         {200, 201, 202, 128, 1, 2, 3, 0}},
        {"grey", encode_grey8(2, 2, {0, 7, 128, 255}),
         {0, 0, 0, 255, 7, 7, 7, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"RGB without alpha is opaque", encode_rgb8(2, 1, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 255}},
        {"16-bit grey with alpha", encode_grey_alpha16(2, 1, {0x1234, 0xFFFF, 0xABCD, 0xFFFF}),
         {0x12, 0x12, 0x12, 0xFF, 0xAB, 0xAB, 0xAB, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePng image;
        ASSERT_EQ(image.decode(bytes(c.png), c.png.size()), 0);
        EXPECT_EQ(image.format(), CSF_RGBA);
        EXPECT_EQ(image.bitDepth(), 8);
        EXPECT_EQ(image.rowBytes(), size_t(image.width()) * 4);
        EXPECT_EQ(decoded_pixels(image), c.rgba);
    }
}

TEST(ImagePngTest, MalformedDataFailsCleanly)
{
    const std::string valid = encode_rgba8(16, 16, gradient_rgba8(16, 16));
    std::string bad_signature = valid;
    bad_signature[1] = 'Q';
    std::string bad_data_checksum = valid;
    // The file ends with the last four bytes of the compressed data, a 4-byte chunk checksum and
    // the 12-byte end chunk. Offset size - 20 therefore hits the compressed data itself, and the
    // header stays intact.
    bad_data_checksum[valid.size() - 20] ^= 0x55;
    // The cuts follow the PNG layout: the signature is 8 bytes, and the header chunk ends at 8 + 4
    // + 4 + 13 + 4 = 33. The cases with a changed size carry a matching header checksum, so the
    // size has to be the reason for refusing them.
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"seven bytes", valid.substr(0, 7)},
        {"signature only", valid.substr(0, 8)},
        {"wrong signature", bad_signature},
        {"cut in the header", valid.substr(0, 20)},
        {"cut after the header", valid.substr(0, 33)},
        {"cut in the image data", valid.substr(0, valid.size() - 20)},
        {"no end chunk", valid.substr(0, valid.size() - 12)},
        {"damaged image data", bad_data_checksum},
        {"huge header", with_header_size(valid, 0x7FFFFFFF, 0x7FFFFFFF)},
        {"wide header", with_header_size(valid, ImagePng::kMaxSide + 1, 1)},
        {"zero width", with_header_size(valid, 0, 16)},
        {"header larger than the data", with_header_size(valid, 4096, 4096)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ImagePng image;
        EXPECT_EQ(image.decode(bytes(test.data), test.data.size()), 1);
        expect_empty(image);
    }
    ImagePng image;
    // A null pointer must be refused even when the size claims that there are bytes.
    EXPECT_EQ(image.decode(nullptr, 100), 1);
}

TEST(ImagePngTest, AFailedDecodeDropsThePreviousPicture)
{
    ImagePng image;
    const std::string png = encode_rgba8(4, 4, gradient_rgba8(4, 4));
    ASSERT_EQ(image.decode(bytes(png), png.size()), 0);
    // Half the file still has a good signature and header, so decoding gets under way before it
    // fails. The picture from the first decode must not survive that.
    EXPECT_EQ(image.decode(bytes(png), png.size() / 2), 1);
    expect_empty(image);
    ASSERT_EQ(image.decode(bytes(png), png.size()), 0);
    image.release();
    expect_empty(image);
}

TEST(ImagePngTest, LoadImageReadsAndDecodesAFile)
{
    TempFolder folder;
    const std::vector<uint8_t> pixels = gradient_rgba8(5, 3);
    const std::string path = folder.write_file("picture.png", encode_rgba8(5, 3, pixels));
    ImagePng image;
    ASSERT_EQ(image.load_image(path.c_str()), 0);
    EXPECT_EQ(decoded_pixels(image), pixels);
    EXPECT_EQ(image.load_image((folder.path() + "/missing.png").c_str()), 1);
    const std::string text = folder.write_file("text.png", "not a picture");
    // This file exists and can be read, so the failure has to come from decoding its contents.
    EXPECT_EQ(image.load_image(text.c_str()), 1);
    expect_empty(image);
}

}  // namespace
