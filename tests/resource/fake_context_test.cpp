#include <gtest/gtest.h>

#include <vector>

#include "fake_context.h"

// The fake stands in for the platform in every core and GUI test: its text rule and its failure
// switches are what those tests rely on.

namespace {

// A font keeps its own copy of the bytes: the caller may free them once the call returns.
TEST(FakeContextTest, AFontKeepsACopyOfItsBytes)
{
    FakeContext fake;
    std::vector<uint8_t> data = {0, 1, 0, 0, 7};
    kr_font* font = kr_context_create_font(fake.context(), data.data(), static_cast<uint32_t>(data.size()), 20, 96,
                                           "UTF-8");
    ASSERT_NE(font, nullptr);
    const std::vector<uint8_t> original = data;
    data.assign(data.size(), 0xEE);
    data.clear();
    data.shrink_to_fit();
    ASSERT_NE(fake.font(font), nullptr);
    EXPECT_EQ(fake.font(font)->data, original);
    kr_context_destroy_font(fake.context(), &font);
}

TEST(FakeContextTest, MeasuresTextByTheFixedRuleWithThePlatformsWordLayout)
{
    FakeContext fake;
    kr_context* context = fake.context();
    const uint8_t data[] = {0, 1, 0, 0};
    kr_font* font = kr_context_create_font(context, data, sizeof data, 20, 96, "UTF-8");
    ASSERT_NE(font, nullptr);
    const struct {
        const char* text;
        int wrap_width;
        int wrap;
        int width;
        int height;
    } cases[] = {
        {"abc", 0, 0, 30, 20},
        {"ab cd", 0, 0, 50, 20},
        {"ab cd", 40, 1, 20, 40},  // the second word moves to a line of its own
        {"ab cd", 40, 2, 50, 20},  // only 1 wraps
        {"ab\n", 0, 0, 20, 20},    // a line break makes one line step
        {"\xd0\x96\xd0\x96", 0, 0, 20, 20},  // code points, not bytes
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        int width = test.wrap_width;
        int height = -1;
        EXPECT_EQ(kr_context_measure_text(context, test.text, -1, font, &width, &height, test.wrap), KR_CONTEXT_OK);
        EXPECT_EQ(width, test.width);
        EXPECT_EQ(height, test.height);
    }
    int width = 0;
    int height = 0;
    EXPECT_EQ(kr_context_measure_text(context, nullptr, -1, font, &width, &height, 0), KR_CONTEXT_FAILED);
    EXPECT_EQ(kr_context_draw_text(context, "x", 1, nullptr, 0, 0), KR_CONTEXT_FAILED);
    kr_font_metrics metrics{};
    EXPECT_EQ(kr_context_get_font_metrics(font, &metrics), KR_CONTEXT_OK);
    EXPECT_EQ(metrics.ascent + metrics.descent, 20);
    kr_context_destroy_font(context, &font);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(fake.live_fonts(), 0u);
}

TEST(FakeContextTest, FailsCallsAndReportsResetsWhenToldTo)
{
    FakeContext fake;
    kr_context* context = fake.context();
    fake.fail(FakeCall::create_surface, 1);
    EXPECT_EQ(kr_context_create_surface(context), nullptr);
    AbstractSurface* surface = kr_context_create_surface(context);
    EXPECT_NE(surface, nullptr);
    EXPECT_EQ(fake.calls_of(FakeCall::create_surface)[0].result, 1);

    EXPECT_EQ(kr_context_check_device(context), KR_CONTEXT_OK);
    fake.set_reset_pending(true);
    EXPECT_EQ(kr_context_check_device(context), KR_CONTEXT_RESET_PENDING);
    kr_video_draw_info info{};
    fake.set_waiting_picture(kr_video_draw_info{640, 360, KR_DECODER_SOFTWARE, 100, 1});
    EXPECT_EQ(kr_context_draw_video(context, &info), KR_CONTEXT_FAILED);
    EXPECT_EQ(info.width, 0);
    fake.set_reset_pending(false);
    EXPECT_EQ(kr_context_draw_video(context, &info), KR_CONTEXT_OK);
    EXPECT_EQ(info.width, 640);

    kr_context_destroy_surface(context, &surface);
    EXPECT_EQ(surface, nullptr);
    AbstractSurface* none = nullptr;
    EXPECT_EQ(kr_context_destroy_surface(context, &none), KR_CONTEXT_OK);
}

// Surfaces take only 32-bit RGBA and BGRA and 8-bit alpha pixels. The fake refuses any other
// upload as the platform does, answering failure, and never reads four bytes a pixel from it.
TEST(FakeContextTest, SurfacesTakeOnlyTheFormatsThePlatformAccepts)
{
    FakeContext fake;
    kr_context* context = fake.context();
    AbstractSurface* surface = kr_context_create_surface(context);
    ASSERT_NE(surface, nullptr);
    const std::vector<uint8_t> rgb(2 * 2 * 3, 0x7f);
    EXPECT_EQ(kr_context_update_surface(context, surface, rgb.data(), 2, 2, CSF_RGB24), KR_CONTEXT_FAILED);
    EXPECT_EQ(fake.surface(surface)->updates, 0);
    EXPECT_TRUE(fake.surface(surface)->pixels.empty());

    const std::vector<uint8_t> alpha(2 * 2, 0xff);
    EXPECT_EQ(kr_context_update_surface(context, surface, alpha.data(), 2, 2, CSF_A8), KR_CONTEXT_OK);
    EXPECT_EQ(fake.surface(surface)->pixels, alpha);
    kr_context_destroy_surface(context, &surface);
}

}  // namespace
