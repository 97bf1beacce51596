/*
 * Checks the embedded atlases, sprite descriptors and fonts against tables of expected values
 * written out here. The atlas test decodes the PNG data itself, while the sprite tests load a
 * TextureTile through the resource manager and then look at the surface that the fake context
 * recorded for it. Tests that load through the manager give their resource back at the end, and
 * the descriptor test also checks that none remains loaded. A changed sprite sheet therefore needs
 * its table entry changed too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_context.h"
#include "helpers/resource.h"
#include "resource/image_png.h"
#include "resource/resource_manager.h"
#include "resource/texture_tile.h"

// The resources of the client program, embedded into this test as into the program.

namespace {

// One expected sprite: its descriptor file, the atlas it must refer to, its animation rate and its
// frames.
struct Descriptor {
    const char* name;
    const char* atlas;
    // Only the loader is animated here; the other entries expect a rate of 0.
    double frames_per_second;
    // Each frame is x, y, width and height in atlas pixels. The order counts, because the whole
    // list is compared at once and a swapped, extra or absent frame fails the test.
    std::vector<TileFrame> frames;
};

// Every sprite the GUI loads, with the frames its layouts rely on.
const Descriptor kDescriptors[] = {
    {"button.txt", "kr_ui.png", 0, {{0, 783, 251, 40}, {251, 783, 251, 40}, {502, 783, 251, 40}, {753, 783, 251, 40}, {0, 823, 251, 40}}},
    {"button-ext.txt", "kr_ui.png", 0, {{251, 823, 303, 40}, {554, 823, 303, 40}}},
    {"circle.txt", "kr_ui.png", 0, {{800, 297, 57, 57}}},
    {"cursor.txt", "kr_ui.png", 0, {{832, 0, 48, 48}}},
    {"exclamation-mark.txt", "kr_ui.png", 0, {{81, 938, 27, 27}}},
    {"keyboard.txt", "kr_ui.png", 0, {{305, 863, 156, 63}}},
    {"mouse.txt", "kr_ui.png", 0, {{461, 863, 156, 63}}},
    {"loader.txt", "kr_ui.png", 10.0, {{0, 0, 104, 104}, {104, 0, 104, 104}, {208, 0, 104, 104}, {312, 0, 104, 104}, {416, 0, 104, 104}}},
    {"logo.txt", "kr_ui.png", 0, {{744, 248, 280, 48}}},
    {"modal_bg.txt", "kr_ui.png", 0, {{920, 0, 104, 104}}},
    {"msgicon.txt", "kr_ui.png", 0, {{256, 685, 98, 98}, {354, 685, 98, 98}, {452, 685, 98, 98}, {550, 685, 98, 98}, {648, 685, 98, 98}, {746, 685, 98, 98}, {844, 685, 98, 98}}},
    {"note.txt", "kr_ui.png", 0, {{0, 868, 305, 70}}},
    {"progress-bar.txt", "kr_ui.png", 0, {{617, 863, 379, 28}, {617, 891, 375, 24}}},
    {"star.txt", "kr_ui.png", 0, {{750, 302, 38, 38}}},
    {"state-icons.txt", "kr_ui.png", 0, {{0, 940, 25, 25}, {28, 940, 25, 25}, {55, 940, 25, 25}}},
    {"state-note.txt", "kr_ui.png", 0, {{0, 967, 147, 29}, {0, 967, 3, 29}, {144, 967, 3, 29}, {3, 967, 6, 29}}},
    {"time.txt", "kr_ui.png", 0, {{197, 967, 36, 36}, {233, 967, 18, 18}}},
    {"time_bg.txt", "kr_ui.png", 0, {{147, 967, 49, 49}}},
    {"tips-and-tricks.txt", "kr_ui.png", 0, {{251, 940, 48, 47}, {299, 940, 59, 44}, {358, 940, 54, 54}, {412, 940, 43, 54}, {457, 940, 127, 49}, {585, 940, 127, 49}}},
    {"hotkeys-icons-gp.txt", "kr_hotkeys.png", 0, {{0, 37, 30, 30}, {39, 37, 30, 30}, {78, 37, 30, 30}, {117, 37, 30, 30}}},
    {"hotkeys-icons-kb.txt", "kr_hotkeys.png", 0, {{0, 0, 30, 30}, {39, 0, 30, 30}, {78, 0, 30, 30}, {117, 0, 30, 30}, {156, 0, 30, 30}}},
    {"speedtest.txt", "kr_test.png", 0, {{0, 0, 245, 164}, {279, 0, 96, 114}, {42, 172, 70, 70}, {112, 172, 70, 70}, {418, 0, 94, 223}, {0, 165, 27, 14}, {0, 180, 27, 14}, {0, 196, 14, 27}}},
    {"experiment-button.txt", "experiment-client-ui.png", 0, {{0, 761, 190, 50}, {190, 761, 190, 50}, {380, 761, 190, 50}}},
    {"experiment-info.txt", "experiment-client-ui.png", 0, {{0, 0, 462, 592}, {562, 0, 462, 592}}},
    {"experiment-info-usa.txt", "experiment-client-ui-usa.png", 0, {{562, 0, 462, 592}}},
    {"experiment-tip.txt", "experiment-client-ui.png", 0, {{0, 667, 637, 92}, {0, 811, 637, 92}}},
};

// Width and height of each atlas. The descriptor test looks sizes up with at(), which throws for
// an unknown name, so every atlas named in the table above needs an entry here.
const std::map<std::string, std::pair<uint32_t, uint32_t>> kAtlasSizes = {
    {"kr_ui.png", {1024, 1024}},
    {"kr_hotkeys.png", {256, 128}},
    {"kr_test.png", {512, 256}},
    {"experiment-client-ui.png", {1024, 1024}},
    {"experiment-client-ui-usa.png", {1024, 1024}},
};

class ClientResourcesTest : public ::testing::Test {
protected:
    // The cleanup runs in the destructor body, while the fake context and the manager both still
    // exist, and also after a test that stopped early at a failed assertion.
    ~ClientResourcesTest() override { manager_.cleanup(context_); }

    // Must stay ahead of context_, which is initialised from it; members are built in the order of
    // declaration.
    FakeContext fake_;
    kr_context* context_ = fake_.context();
    ResourceManager manager_;
};

TEST_F(ClientResourcesTest, EveryAtlasIsAnEightBitRgbaPngOfItsSize)
{
    for (const auto& atlas : kAtlasSizes) {
        SCOPED_TRACE(atlas.first);
        // Loads the file without the manager, so the raw PNG bytes can be decoded and the header
        // values checked.
        kr_resource* resource = kr_resource_load(context_, atlas.first.c_str());
        // An assertion rather than an expectation, because the pointer is used right after it.
        ASSERT_NE(resource, nullptr);
        ImagePng image;
        ASSERT_EQ(image.decode(resource->data, resource->size), 0);
        EXPECT_EQ(image.width(), atlas.second.first);
        EXPECT_EQ(image.height(), atlas.second.second);
        EXPECT_EQ(image.format(), CSF_RGBA);
        EXPECT_EQ(image.bitDepth(), 8);
        kr_resource_free(context_, &resource);
    }
}

TEST_F(ClientResourcesTest, EveryDescriptorGivesItsFramesInsideItsAtlas)
{
    for (const Descriptor& expected : kDescriptors) {
        SCOPED_TRACE(expected.name);
        TextureTile tile;
        ASSERT_TRUE(tile.load(context_, manager_, expected.name));
        EXPECT_EQ(tile.frames(), expected.frames);
        EXPECT_DOUBLE_EQ(tile.framesPerSecond(), expected.frames_per_second);
        // Finds the fake surface behind the tile's handle, so the size compared below is that of
        // the texture really created, not one the descriptor claims.
        const FakeSurface* atlas = fake_.surface(tile.surface());
        ASSERT_NE(atlas, nullptr);
        const auto size = kAtlasSizes.at(expected.atlas);
        EXPECT_EQ(atlas->width, static_cast<int>(size.first));
        EXPECT_EQ(atlas->height, static_cast<int>(size.second));
        for (const TileFrame& frame : tile.frames()) {
            EXPECT_GE(frame.x, 0);
            EXPECT_GE(frame.y, 0);
            // The far edge may equal the atlas size: the backdrop's frame starts at 920 and is 104
            // wide, ending exactly at 1024.
            EXPECT_LE(frame.x + frame.width, atlas->width);
            EXPECT_LE(frame.y + frame.height, atlas->height);
        }
        tile.release(context_, manager_);
    }
    // Every tile was released in its loop pass, so a count above 0 means that some load was not
    // matched by its release.
    EXPECT_EQ(manager_.loadedResources(), 0);
}

// The loader turns: every frame of its animation is a different picture.
TEST_F(ClientResourcesTest, LoaderFramesDifferFromEachOther)
{
    TextureTile loader;
    ASSERT_TRUE(loader.load(context_, manager_, "loader.txt"));
    const FakeSurface* atlas = fake_.surface(loader.surface());
    ASSERT_NE(atlas, nullptr);
    // Copies a frame's pixels row by row into one list, since its rows lie a whole atlas width
    // apart. At 4 bytes per pixel a 104 x 104 frame gives 104 rows of 416 bytes, or 43,264 bytes
    // in all.
    auto pixels = [&](const TileFrame& frame) {
        std::vector<uint8_t> rows;
        for (int y = frame.y; y < frame.y + frame.height; ++y) {
            const auto row = atlas->pixels.begin() + (size_t(y) * atlas->width + frame.x) * 4;
            rows.insert(rows.end(), row, row + size_t(frame.width) * 4);
        }
        return rows;
    };
    // Compares each pair once: the five frames make ten comparisons. A failure prints the two
    // frame numbers.
    for (size_t a = 0; a < loader.frames().size(); ++a)
        for (size_t b = a + 1; b < loader.frames().size(); ++b)
            EXPECT_NE(pixels(loader.frames()[a]), pixels(loader.frames()[b])) << a << " " << b;
    loader.release(context_, manager_);
}

// The loader stretches the backdrop over the video in black as its "black screen", and the modal
// messages draw the same frame in the same black: the frame is opaque, so the loader hides the
// video completely.
TEST_F(ClientResourcesTest, TheBackdropIsOpaque)
{
    TextureTile backdrop;
    ASSERT_TRUE(backdrop.load(context_, manager_, "modal_bg.txt"));
    const FakeSurface* atlas = fake_.surface(backdrop.surface());
    ASSERT_NE(atlas, nullptr);
    // With no frames at() throws and the test fails, instead of passing without having looked at a
    // pixel.
    const TileFrame frame = backdrop.frames().at(0);
    // Alpha is the fourth byte of each pixel, hence the offset 3. The assertion stops at the first
    // pixel that is not opaque, so a wrong frame does not print up to 10,816 failures.
    for (int y = frame.y; y < frame.y + frame.height; ++y)
        for (int x = frame.x; x < frame.x + frame.width; ++x)
            ASSERT_EQ(0xff, atlas->pixels[(size_t(y) * atlas->width + x) * 4 + 3]) << x << ", " << y;
    backdrop.release(context_, manager_);
}

TEST_F(ClientResourcesTest, TheFontsAreTrueTypeFiles)
{
    for (const char* name : {"Roboto-Black.ttf", "Roboto-Bold.ttf", "Roboto-Light.ttf", "Roboto-Regular.ttf"}) {
        SCOPED_TRACE(name);
        kr_resource* font = manager_.loadResource(context_, name);
        ASSERT_NE(font, nullptr);
        // The size is checked first so that the comparison below cannot read past the data.
        ASSERT_GT(font->size, 4u);
        // TrueType files open with the version number 1.0 in these four bytes. The length is given
        // explicitly because the bytes contain zeros, at which a string comparison would stop.
        EXPECT_EQ(std::memcmp(font->data, "\x00\x01\x00\x00", 4), 0);
        manager_.free(context_, font);
    }
}

}  // namespace
