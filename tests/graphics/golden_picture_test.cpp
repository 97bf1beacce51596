// A golden picture: a 1280 x 720 test frame, encoded losslessly and decoded by the software
// decoder, fitted into a 640 x 360 window with a modal
// message on top (dimmed video, panel, sprite, title with its shadow, a justified body, a
// button), rendered on the CPU device and compared with the stored PNG within a tolerance; and
// the same frame rendered with and without the device's uniform texel spans, byte for byte.
// KR_UPDATE_GOLDEN=1 writes the rendered picture as the new golden.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "client/video/rendering/abstract_surface.h"
#include "graphics_fakes.h"
#include "test_pictures.h"
#include "media_streams.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

std::vector<uint8_t> ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Renders the picture into the window; the device writes runs over uniform texels from tables
// or shades every pixel.
void RenderDecodedFrameWithAModalOnTop(TestWindow& window, bool uniform_texel_spans)
{
    kr_media_test::h264_stream_options stream;
    stream.width = 1280;
    stream.height = 720;
    stream.frames = 1;
    stream.lossless = true;  // the decoded picture is the same everywhere
    const kr_media_test::encoded_units units = kr_media_test::encode_h264(stream);
    ASSERT_EQ(1u, units.size());
    GraphicsContextDirectX context(&window, true, GraphicsPlatform{});
    ASSERT_TRUE(context.Initialize());
    context.device()->UseUniformTexelSpans(uniform_texel_spans);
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
}

TEST(GoldenPicture, DecodedFrameWithAModalOnTop)
{
    TestWindow window{kWidth, kHeight};
    RenderDecodedFrameWithAModalOnTop(window, true);
    ASSERT_EQ(kWidth, window.width);

    // Rounding in the converters may move a channel a little; a wrong picture moves many a lot.
    const ReferenceComparison comparison =
        CompareWithReference(window.pixels, kWidth, kHeight, "video_with_modal.actual.png",
                             std::string(KR_TEST_GOLDEN_FOLDER) + "/video_with_modal.png", "KR_UPDATE_GOLDEN", 4);
    EXPECT_TRUE(comparison.result);
    if (comparison.written)
        GTEST_SKIP() << "golden written";
}

// The fast path changes no byte of a whole frame (the golden's tolerance would let it).
TEST(GoldenPicture, UniformTexelSpansLeaveEveryByteAsPerPixelShading)
{
    TestWindow shaded{kWidth, kHeight}, spans{kWidth, kHeight};
    RenderDecodedFrameWithAModalOnTop(shaded, false);
    RenderDecodedFrameWithAModalOnTop(spans, true);
    ASSERT_EQ(kWidth, spans.width);
    EXPECT_TRUE(shaded.pixels == spans.pixels);
}

}  // namespace
