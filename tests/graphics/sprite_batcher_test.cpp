// The sprite batcher against a recording device: when the cache flushes, how runs on one
// surface become batches, and the indices relative to each batch.

#include <gtest/gtest.h>

#include "recording_graphics_context.h"

namespace {

class SpriteBatcherTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(context.Initialize()); }
    void TearDown() override { context.Shutdown(); }

    // Adds three vertices where a quad adds four, which lets a test fill the cache to a count that
    // is no multiple of four.
    void AddTriangle(AbstractSurface* surface)
    {
        const int screen[6] = {0, 0, 10, 0, 0, 10};
        const int texels[6] = {0, 0, 4, 0, 0, 4};
        context.AddTriangle(surface, screen, texels, 0.25f, 0.25f, 0xffffffff);
    }

    RecordingGraphicsContext context;
};

TEST_F(SpriteBatcherTest, CacheFlushesBeforeTheQuadOrTriangleThatWouldOverflowIt)
{
    for (int i = 0; i < 1024; ++i)
        context.FillRect(i, 0, 1, 1);
    EXPECT_TRUE(context.draws.empty()) << "1024 quads fill 4096 vertices exactly";
    // Quad 1025 finds no room, so the first 1024 are drawn (1024 * 6 = 6144 indices) and it stays
    // in the cache itself.
    context.FillRect(0, 0, 1, 1);
    ASSERT_EQ(1u, context.draws.size());
    EXPECT_EQ(4096u, context.draws[0].vertex_count);
    EXPECT_EQ(6144u, context.draws[0].index_count);

    // Drains the quad left over from above and forgets its record, so the triangles start with an
    // empty cache.
    context.Flush();
    context.draws.clear();
    auto surface = context.MakeSurface(4, 4);
    // 1365 * 3 = 4095 leaves one free vertex, too few for another triangle, so the flush comes
    // before the cache is completely full.
    for (int i = 0; i < 1365; ++i)
        AddTriangle(surface.get());
    EXPECT_TRUE(context.draws.empty());
    AddTriangle(surface.get());
    ASSERT_EQ(1u, context.draws.size()) << "4095 + 3 > 4096";
    EXPECT_EQ(4095u, context.draws[0].vertex_count);
}

TEST_F(SpriteBatcherTest, ConsecutiveQuadsOnOneSurfaceShareOneDraw)
{
    auto a = context.MakeSurface(16, 16);
    auto b = context.MakeSurface(16, 16);
    for (int i = 0; i < 4; ++i)
        a->DrawRect(i, 0, 1, 1, 0, 0, 16, 16);
    // Ends the run on a: the next quad is on a again, yet it has to start a batch of its own.
    context.FillRect(0, 0, 2, 2);
    // Alternates the surfaces so that no two neighbours can be merged, which gives four batches of
    // one quad.
    for (int i = 0; i < 4; ++i)
        (i % 2 ? b : a)->DrawRect(i, 0, 1, 1, 0, 0, 16, 16);
    context.Flush();

    // One batch for the run on a, one for the untextured quad and four for the alternating quads.
    ASSERT_EQ(6u, context.draws.size());
    EXPECT_EQ(a.get(), context.draws[0].surface);
    EXPECT_EQ(16u, context.draws[0].vertex_count);
    EXPECT_EQ(nullptr, context.draws[1].surface) << "the untextured quad unbinds";
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(i % 2 ? b.get() : a.get(), context.draws[i].surface);
        // Five quads come before batch 2, so it starts at vertex 4 * 5 = 20, and batch 5 starts at
        // 32.
        EXPECT_EQ(4u * (i + 3), context.draws[i].first_vertex);
        // Indices count from the batch's first vertex, so each batch starts at 0.
        EXPECT_EQ((std::vector<uint16_t>{0, 1, 3, 1, 2, 3}), context.draws[i].indices);
    }
}

TEST_F(SpriteBatcherTest, SurfaceRectangleBecomesTextureCoordinatesInTheCurrentColour)
{
    auto atlas = context.MakeSurface(200, 100);
    context.SetColor(0x80ff0000);
    // On the 200 x 100 surface, u runs from 50 / 200 to (50 + 100) / 200 and v from 25 / 100 to
    // (25 + 50) / 100. On screen, v[2] is the corner opposite v[0], at (10 + 30, 20 + 40).
    atlas->DrawRect(10, 20, 30, 40, 50, 25, 100, 50);
    context.Flush();
    ASSERT_EQ(1u, context.draws.size());
    const auto& v = context.draws[0].vertices;
    ASSERT_EQ(4u, v.size());
    EXPECT_FLOAT_EQ(10, v[0].x);
    EXPECT_FLOAT_EQ(20, v[0].y);
    EXPECT_FLOAT_EQ(40, v[2].x);
    EXPECT_FLOAT_EQ(60, v[2].y);
    EXPECT_FLOAT_EQ(0.25f, v[0].u);
    EXPECT_FLOAT_EQ(0.25f, v[0].v);
    EXPECT_FLOAT_EQ(0.75f, v[2].u);
    EXPECT_FLOAT_EQ(0.75f, v[2].v);
    for (const auto& vertex : v)
        EXPECT_EQ(0x80ff0000u, vertex.color);
}

}  // namespace
