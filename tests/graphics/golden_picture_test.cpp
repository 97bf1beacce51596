// A golden picture: a 1280 x 720 test frame, encoded losslessly and decoded by the software
// decoder, fitted into a 640 x 360 window with a modal
// message on top (dimmed video, panel, sprite, title with its shadow, a justified body, a
// button), rendered on the CPU device and compared with the stored PNG within a tolerance.
// KR_UPDATE_GOLDEN=1 writes the rendered picture as the new golden.

#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "client/common/graphics/abstract_surface.h"
#include "graphics_fakes.h"
#include "media_streams.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

std::vector<uint8_t> ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Rows of B, G, R, X pixels as a PNG file; false when it cannot be written.
bool WritePng(const std::string& path, const std::vector<uint8_t>& bgrx, int width, int height)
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

bool ReadPng(const std::string& path, std::vector<uint8_t>* bgra, int* width, int* height)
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

TEST(GoldenPicture, DecodedFrameWithAModalOnTop)
{
    kr_media_test::h264_stream_options stream;
    stream.width = 1280;
    stream.height = 720;
    stream.frames = 1;
    stream.lossless = true;  // the decoded picture is the same everywhere
    const kr_media_test::encoded_units units = kr_media_test::encode_h264(stream);
    ASSERT_EQ(1u, units.size());
    TestWindow window{kWidth, kHeight};
    GraphicsContextDirectX context(&window, true, GraphicsPlatform{});
    ASSERT_TRUE(context.Initialize());
    {
        const auto font_bytes = ReadFile(KR_TEST_FONT_PATH);
        auto title_font = context.CreateFont(font_bytes.data(), uint32_t(font_bytes.size()), 16, 96, "Roboto");
        auto body_font = context.CreateFont(font_bytes.data(), uint32_t(font_bytes.size()), 10, 96, "Roboto");
        ASSERT_TRUE(title_font && body_font);
        // A round "i" icon as an RGBA sprite.
        std::vector<uint8_t> icon(32 * 32 * 4, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int dx = x - 16, dy = y - 16;
                uint8_t* p = &icon[size_t(y * 32 + x) * 4];
                if (dx * dx + dy * dy < 15 * 15) {
                    const bool glyph = (dx >= -2 && dx <= 1) && ((dy >= -3 && dy <= 9) || (dy >= -9 && dy <= -6));
                    p[0] = glyph ? 255 : 30;
                    p[1] = glyph ? 255 : 144;
                    p[2] = 255;
                    p[3] = 255;
                }
            }
        auto sprite = context.CreateSurface();
        sprite->LoadFromBuffer(icon.data(), 32, 32, CSF_RGBA);

        ASSERT_TRUE(context.stream_video_data(units[0].data(), uint32_t(units[0].size())));
        ASSERT_TRUE(context.BeginFrame(true));
        ASSERT_TRUE(context.draw_video(nullptr));
        context.SetColor(0x99000000);
        context.FillRect(0, 0, kWidth, kHeight);
        context.SetColor(0xf0202830);
        context.FillRect(120, 70, 400, 220);
        context.SetColor(0xff3a8ee6);
        context.FillRect(120, 70, 400, 4);
        context.SetColor(0xffffffff);
        sprite->DrawRect(140, 92, 32, 32, 0, 0, 32, 32);
        context.DrawText("Соединение потеряно", -1, title_font.get(), 186, 96);
        context.SetTextColor(0xffd8dde3);
        context.DrawTextBox("The connection to the game server was lost. Check your network and try again; "
                            "the session is kept for two minutes.\nКод ошибки: 257",
                            -1, body_font.get(), 140, 140, 360, 100, 4);
        context.SetColor(0xff3a8ee6);
        context.FillRect(400, 240, 100, 32);
        context.SetTextColor(0xffffffff);
        context.DrawTextBox("OK", -1, body_font.get(), 400, 248, 100, 20, 2);
        ASSERT_TRUE(context.Display());
    }
    context.Shutdown();
    ASSERT_EQ(kWidth, window.width);

    const std::string golden = std::string(KR_TEST_GOLDEN_FOLDER) + "/video_with_modal.png";
    if (std::getenv("KR_UPDATE_GOLDEN")) {
        ASSERT_TRUE(WritePng(golden, window.pixels, kWidth, kHeight));
        GTEST_SKIP() << "golden written to " << golden;
    }
    std::vector<uint8_t> expected;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPng(golden, &expected, &width, &height)) << golden;
    ASSERT_EQ(kWidth, width);
    ASSERT_EQ(kHeight, height);
    // Rounding in the converters may move a channel a little; a wrong picture moves many a lot.
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const int difference = std::abs(int(expected[i]) - int(window.pixels[i]));
        worst = std::max(worst, difference);
        if (difference > 4)
            ++differing;
    }
    if (differing > 0)
        WritePng("video_with_modal.actual.png", window.pixels, kWidth, kHeight);
    EXPECT_LE(differing, expected.size() / 1000) << "worst channel difference " << worst
                                                 << "; the rendering is in video_with_modal.actual.png";
}

}  // namespace
