/*
 * Covers texture tiles: a text descriptor names an atlas, a frame rate and one rectangle per
 * frame, and the tile draws those rectangles from the shared atlas surface. Drawing goes to a fake
 * context, and the tests compare the recorded calls and their numbers with values worked out by
 * hand. Other tests cover descriptor parsing, the animation clock, failed loads and the variant
 * that is bound to a context and manager. A loaded tile holds a reference to its surface, so the
 * tests release it with the same manager before they end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "embedded_test_resources.h"
#include "fake_context.h"
#include "log_capture.h"
#include "png_test_images.h"
#include "resource/resource_manager.h"
#include "resource/texture_tile.h"
#include "resource/texture_tile_ext.h"

namespace {

class TextureTileTest : public ::testing::Test {
protected:
    // The clock descriptor has a 40 x 40 frame at (10, 20) and a 30 x 10 frame at (0, 0), and
    // later expectations are computed from these. The animation has five frames at 10 per second.
    // The bare descriptor stops after the atlas name, and the orphan names an atlas that does not
    // exist.
    TextureTileTest()
        : resources_({{"test-atlas.png", encode_rgba8(64, 64, gradient_rgba8(64, 64))},
                      {"test-clock.txt", "test-atlas.png\n0\n10 20 40 40\n0 0 30 10\n"},
                      {"test-anim.txt", "test-atlas.png\n10.0\n0 0 1 1\n1 0 1 1\n2 0 1 1\n3 0 1 1\n4 0 1 1\n"},
                      {"test-bare.txt", "test-atlas.png"},
                      {"test-orphan.txt", "test-nothing.png\n0\n0 0 1 1\n"}})
    {
    }

    // Cleanup destroys every surface the manager still knows, so one left alive afterwards would
    // have slipped out of its books. This runs in the destructor body, while the fake context and
    // the manager still exist.
    ~TextureTileTest() override
    {
        manager_.cleanup(context_);
        EXPECT_EQ(fake_.live_surfaces(), 0u);
    }

    // Earlier calls are cleared first, so the result holds just what the given function drew, in
    // order. Other kinds of calls are left out, and the records are copies that later drawing does
    // not change.
    std::vector<FakeCallRecord> draws_of(const std::function<void()>& draw)
    {
        fake_.clear_calls();
        draw();
        std::vector<FakeCallRecord> draws;
        for (const FakeCallRecord& record : fake_.calls())
            if (record.call == FakeCall::draw_surface || record.call == FakeCall::draw_surface_triangle)
                draws.push_back(record);
        return draws;
    }

    EmbeddedTestResources resources_;
    FakeContext fake_;
    kr_context* context_ = fake_.context();
    ResourceManager manager_;
};

TEST_F(TextureTileTest, DescriptorsReadTheSameWhateverTheirLineEnds)
{
    const std::vector<TileFrame> expected = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    // All cases must give the same two frames. Numbers are read as %i reads them, so 0x3 is
    // hexadecimal and 04 and 07 are octal. Words after the fourth number are ignored, and a line
    // with three numbers yields no frame without ending the list.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"LF", "test-atlas.png\n2.5\n1 2 3 4\n5 6 7 8\n"},
        {"CR LF", "test-atlas.png\r\n2.5\r\n1 2 3 4\r\n5 6 7 8\r\n"},
        {"CR", "test-atlas.png\r2.5\r1 2 3 4\r5 6 7 8\r"},
        {"blank lines, no last line end", "test-atlas.png\r\n\r\n2.5\n\n\n1 2 3 4\r\n\r\n\r5 6 7 8"},
        {"blanks and %i forms", "test-atlas.png\n2.5\n  1   2 0x3 04\n+5 6 07 0x8 trailing words\n"},
        {"short line skipped", "test-atlas.png\n2.5\n1 2 3 4\n9 9 9\n5 6 7 8\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Registered for one round of the loop next to the fixture's resources, which still supply
        // the atlas. The tile must be released and the descriptor gone before the next case uses
        // the same name.
        EmbeddedTestResources descriptor({{"test-case.txt", test.text}});
        TextureTile tile;
        ASSERT_TRUE(tile.load(context_, manager_, "test-case.txt"));
        EXPECT_NE(tile.surface(), nullptr);
        EXPECT_DOUBLE_EQ(tile.framesPerSecond(), 2.5);
        EXPECT_EQ(tile.frames(), expected);
        tile.release(context_, manager_);
        // The descriptor text is needed only while it is parsed, so load must have freed it
        // already.
        EXPECT_EQ(manager_.loadedResources(), 0);
    }
}

TEST_F(TextureTileTest, ALongLineKeepsItsFirst255Characters)
{
    const std::string text = std::string(300, 'x') + "\r\n\n" + "next";
    char line[TextureTile::kLineBufferSize];
    // Consumed counts what was passed over, not what was stored: 300 characters and the 3 line end
    // characters after them, 303 in all. Without skipping the cut-off tail, the next call would
    // return the rest of the x's instead of the next line.
    const size_t consumed =
        TextureTile::readLine(reinterpret_cast<const uint8_t*>(text.data()), text.size(), line);
    EXPECT_EQ(consumed, 303u);
    EXPECT_EQ(std::string(line), std::string(255, 'x'));
    EXPECT_EQ(TextureTile::readLine(reinterpret_cast<const uint8_t*>(text.data()) + consumed, 4, line), 4u);
    EXPECT_STREQ(line, "next");
    // No data at all gives an empty string and consumes nothing, so the text of the previous call
    // does not linger in the buffer.
    EXPECT_EQ(TextureTile::readLine(nullptr, 0, line), 0u);
    EXPECT_STREQ(line, "");

    // In a descriptor the long frame line still yields its frame.
    EmbeddedTestResources descriptor({{"test-long.txt", "test-atlas.png\n0\n1 2 3 4" + std::string(292, ' ') + "\n"}});
    TextureTile tile;
    ASSERT_TRUE(tile.load(context_, manager_, "test-long.txt"));
    EXPECT_EQ(tile.frames(), (std::vector<TileFrame>{{1, 2, 3, 4}}));
    tile.release(context_, manager_);
}

TEST_F(TextureTileTest, ADescriptorWithOnlyItsAtlasGivesAStillTileWithoutFrames)
{
    TextureTile tile;
    ASSERT_TRUE(tile.load(context_, manager_, "test-bare.txt"));
    EXPECT_NE(tile.surface(), nullptr);
    EXPECT_EQ(tile.framesPerSecond(), 0.0);
    EXPECT_TRUE(tile.frames().empty());
    EXPECT_EQ(tile.getFrameWidth(TextureTile::kCurrentFrame), 0);
    EXPECT_EQ(tile.getFrameHeight(TextureTile::kCurrentFrame), 0);
    // With no frames, neither an index nor the current frame refers to anything, and each way of
    // drawing must return without touching the context.
    EXPECT_TRUE(draws_of([&] {
                    tile.drawFrame(context_, 0, 0, 0);
                    tile.drawCurrentFrame(context_, 0, 0);
                    tile.drawFrameStretched(context_, 0, 0, 5, 5, 0);
                    tile.drawRadial(context_, 0, 0, 10.0);
                    tile.drawFrameScrolled(context_, 0, 0, 0, 1, 1, 0);
                }).empty());
    tile.release(context_, manager_);
}

TEST_F(TextureTileTest, LoadFailuresLeaveTheTileEmpty)
{
    // Declared first so that it collects the messages of all three refused loads.
    LogCapture capture;
    TextureTile tile;
    EXPECT_FALSE(tile.load(context_, manager_, "test-missing.txt"));
    // Here the descriptor is found and its atlas is not. The descriptor must be freed on that path
    // as well, which the count of loaded resources below confirms.
    EXPECT_FALSE(tile.load(context_, manager_, "test-orphan.txt"));
    EXPECT_EQ(tile.surface(), nullptr);
    EXPECT_TRUE(tile.frames().empty());
    EXPECT_EQ(manager_.loadedResources(), 0);

    ASSERT_TRUE(tile.load(context_, manager_, "test-clock.txt"));
    // Loading into a tile that is already loaded is refused and leaves it as it was: still the 2
    // frames of the clock, not the 5 of the animation.
    EXPECT_FALSE(tile.load(context_, manager_, "test-anim.txt"));
    EXPECT_EQ(tile.frames().size(), 2u);
    capture.flush();
    const auto entries = capture.entries();
    EXPECT_THAT(entries, ::testing::Contains("EE TextureTile::load: Failed to load texture tile descriptor [test-missing.txt]"));
    EXPECT_THAT(entries, ::testing::Contains("EE TextureTile::load: Failed to retrieve texture tile surface [test-orphan.txt]"));
    EXPECT_THAT(entries, ::testing::Contains("WW TextureTile::load: Loading of already loaded texture tile [test-anim.txt]"));
    tile.release(context_, manager_);
}

TEST_F(TextureTileTest, FramesAreDrawnFromTheirAtlasRectangleInTheCurrentColour)
{
    TextureTile tile;
    ASSERT_TRUE(tile.load(context_, manager_, "test-clock.txt"));
    // The colour is state of the context and not an argument of the draw calls, so it is set once
    // and must show up in each record.
    kr_context_set_color(context_, 0x80ff0000);
    auto draws = draws_of([&] {
        tile.drawFrame(context_, 7, 8, 1);
        tile.drawFrameStretched(context_, 1, 2, 60, 20, 1);
        tile.drawCurrentFrame(context_, 3, 4);
        tile.drawFrame(context_, 0, 0, 2);  // no such frame
        tile.drawFrame(context_, 0, 0, -2);
    });
    // Five calls but three draws, as the indexes 2 and -2 lie outside the two frames.
    ASSERT_EQ(draws.size(), 3u);
    // The numbers are the destination x, y, width and height, then the same four for the source.
    // The stretched draw differs from this one in its destination size, 60 x 20, while its source
    // stays 30 x 10.
    EXPECT_EQ(draws[0].args, (std::vector<int64_t>{7, 8, 30, 10, 0, 0, 30, 10}));
    EXPECT_EQ(draws[1].args, (std::vector<int64_t>{1, 2, 60, 20, 0, 0, 30, 10}));
    EXPECT_EQ(draws[2].args, (std::vector<int64_t>{3, 4, 40, 40, 10, 20, 40, 40}));
    for (const FakeCallRecord& draw : draws) {
        EXPECT_EQ(draw.object, tile.surface());
        EXPECT_EQ(draw.color, 0x80ff0000u);
    }
    EXPECT_EQ(tile.getFrameWidth(1), 30);
    EXPECT_EQ(tile.getFrameHeight(1), 10);
    EXPECT_EQ(tile.getFrameWidth(5), 0);
    tile.release(context_, manager_);
}

TEST_F(TextureTileTest, AScrolledFrameShowsItsEndFirstThenItsStart)
{
    TextureTile tile;
    ASSERT_TRUE(tile.load(context_, manager_, "test-clock.txt"));
    // Frame 1 is 30 wide, and the window starts at x 5. At offset 10 the last 10 columns, from
    // source x 20, come first. The start of the frame follows at 5 + 10 - 1 = 14, one pixel over
    // the first piece because of the final argument 1, and is 25 - 10 + 1 = 16 wide to end at 30.
    // At offset 30 the first piece fills the window and is clipped to 25. At offset 0 there is no
    // first piece, so the other begins at 4.
    const struct {
        int offset;
        int visible;
        std::vector<std::vector<int64_t>> draws;
    } cases[] = {
        {10, 25, {{5, 5, 10, 10, 20, 0, 10, 10}, {14, 5, 16, 10, 0, 0, 16, 10}}},
        {30, 25, {{5, 5, 25, 10, 0, 0, 25, 10}}},
        {0, 25, {{4, 5, 26, 10, 0, 0, 26, 10}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.offset);
        std::vector<std::vector<int64_t>> drawn;
        for (const FakeCallRecord& draw :
             draws_of([&] { tile.drawFrameScrolled(context_, 5, 5, 1, test.offset, test.visible, 1); }))
            drawn.push_back(draw.args);
        EXPECT_EQ(drawn, test.draws);
    }
    tile.release(context_, manager_);
}

// The clock face of frame 0 (at 10, 20 in the atlas, 40 x 40: quadrants of 20) drawn at 100, 200.
TEST_F(TextureTileTest, TheRadialWipeCutsTheSectorUpToTheAngle)
{
    TextureTile tile;
    ASSERT_TRUE(tile.load(context_, manager_, "test-clock.txt"));
    using Quads = std::vector<std::vector<int64_t>>;      // destination x, y of each 20 x 20 quad
    using Triangles = std::vector<std::vector<int64_t>>;  // three destination points
    // The destination corners of the four quadrants around the centre (120, 220), named in
    // clockwise order from the top right, which is also the order in which they are drawn.
    const Quads top_right = {{120, 200}}, bottom_right = {{120, 220}}, bottom_left = {{100, 220}},
                top_left = {{100, 200}};
    // The angle runs clockwise from the top, and what lies beyond it stays visible. At 30 degrees
    // the edge meets the top side 20 * tan 30 = 11.5 right of the centre, cut to 11, so x is 131,
    // and two triangles fill the rest of that quadrant. At 354 degrees the edge is past the last
    // corner and one triangle remains. At 359 the offset 0.35 becomes 0, and the triangle is still
    // drawn without any area. A multiple of 90 needs no triangles, and 360 or a negative angle
    // draws nothing.
    const struct {
        double angle;
        Quads quads;
        Triangles triangles;
    } cases[] = {
        {0, {top_right[0], bottom_right[0], bottom_left[0], top_left[0]}, {}},
        {30, {bottom_right[0], bottom_left[0], top_left[0]},
         {{120, 220, 131, 200, 140, 200}, {120, 220, 140, 200, 140, 220}}},
        {90, {bottom_right[0], bottom_left[0], top_left[0]}, {}},
        {180, {bottom_left[0], top_left[0]}, {}},
        {200, {top_left[0]}, {{120, 220, 113, 240, 100, 240}, {120, 220, 100, 240, 100, 220}}},
        {354, {}, {{120, 220, 118, 200, 120, 200}}},
        {359, {}, {{120, 220, 120, 200, 120, 200}}},
        {360, {}, {}},
        {-1, {}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.angle);
        Quads quads;
        Triangles triangles;
        for (const FakeCallRecord& draw : draws_of([&] { tile.drawRadial(context_, 100, 200, test.angle); })) {
            ASSERT_EQ(draw.object, tile.surface());
            if (draw.call == FakeCall::draw_surface) {
                // Each quad is 20 x 20 and shows the same place of the frame, unstretched.
                EXPECT_EQ(draw.args[2], 20);
                EXPECT_EQ(draw.args[3], 20);
                // The frame lies at (10, 20) in the atlas and is drawn at (100, 200), so the
                // source is the destination less 90 and less 180.
                EXPECT_EQ(draw.args[4], draw.args[0] - 90);
                EXPECT_EQ(draw.args[5], draw.args[1] - 180);
                EXPECT_EQ(draw.args[6], 20);
                EXPECT_EQ(draw.args[7], 20);
                quads.push_back({draw.args[0], draw.args[1]});
            } else {
                // The first six numbers are the three destination points and the next six the
                // matching source points, in the same order.
                for (int point = 0; point < 3; ++point) {
                    EXPECT_EQ(draw.args[6 + 2 * point], draw.args[2 * point] - 90);
                    EXPECT_EQ(draw.args[7 + 2 * point], draw.args[2 * point + 1] - 180);
                }
                triangles.push_back(std::vector<int64_t>(draw.args.begin(), draw.args.begin() + 6));
            }
        }
        EXPECT_EQ(quads, test.quads);
        EXPECT_EQ(triangles, test.triangles);
    }
    tile.release(context_, manager_);
}

TEST_F(TextureTileTest, TheAnimationWrapsAndKeepsTheFraction)
{
    TextureTile tile;
    ASSERT_TRUE(tile.load(context_, manager_, "test-anim.txt"));
    EXPECT_EQ(tile.currentFrame(), 0);
    // At 10 frames a second this is position 4.5, so frame 4. Another 0.1 s gives 5.5, which wraps
    // around the five frames to 0.5.
    tile.advance(0.45);
    EXPECT_EQ(tile.currentFrame(), 4);
    tile.advance(0.1);
    EXPECT_EQ(tile.currentFrame(), 0);
    tile.advance(0.05);  // position 0.5 + 0.5
    EXPECT_EQ(tile.currentFrame(), 1);
    // The position goes from 1.0 to 10003.5, and its remainder by 5 is 3.5. One long step must
    // land where many short ones would.
    tile.advance(1000.25);
    EXPECT_EQ(tile.currentFrame(), 3);
    // The position would become 3.5 - 10 = -6.5. A negative result gives frame 0, not the frame 3
    // that wrapping backwards would.
    tile.advance(-1.0);
    EXPECT_EQ(tile.currentFrame(), 0);
    tile.release(context_, manager_);

    TextureTile still;
    still.advance(3.0);  // no frames, no rate
    EXPECT_EQ(still.currentFrame(), 0);
}

TEST_F(TextureTileTest, TheBoundTileLoadsAndReleasesOnlyWhenBound)
{
    const std::string png = encode_rgba8(3, 2, gradient_rgba8(3, 2));
    LogCapture capture;
    TextureTileExt picture;
    // Nothing is bound yet. The next two calls have a manager but no context, and all three must
    // be refused before any surface is made.
    EXPECT_FALSE(picture.loadFromMemory("picture", png));
    picture.bind(nullptr, &manager_);
    EXPECT_FALSE(picture.loadFromMemory("picture", png));
    EXPECT_FALSE(picture.release());
    capture.flush();
    // The manager is missing for the first call alone, so its message appears once, while the
    // missing context is reported twice.
    EXPECT_EQ(capture.matching("res_manager_ is null").size(), 1u);
    EXPECT_EQ(capture.matching("context_ is null").size(), 2u);
    EXPECT_EQ(fake_.count(FakeCall::create_surface), 0u);

    picture.bind(context_, &manager_);
    ASSERT_TRUE(picture.loadFromMemory("picture", png));
    EXPECT_EQ(picture.frames(), (std::vector<TileFrame>{{0, 0, 3, 2}}));
    // The refused second load must not take another reference, or the single release below would
    // leave the surface alive.
    EXPECT_FALSE(picture.loadFromMemory("picture", png));
    EXPECT_TRUE(picture.release());
    EXPECT_EQ(fake_.live_surfaces(), 0u);
    EXPECT_TRUE(picture.frames().empty());
}

}  // namespace
