// The CPU device: Direct3D 9's raster rules, its lost-device cycle and StretchRect conversions.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "d3d9/d3d9.h"

using namespace d3d9;

namespace {

// The byte layout is repeated in the vertex declarations below: the position at 0, the colour at
// 12 and the texture coordinates at 16. Changing a member here means changing both element tables.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Stands in for a window: it reports a client area of 8 x 8, which gives the back buffer its size,
// and keeps a copy of the last presented frame for the tests to read.
class NullWindow : public PresentTarget {
public:
    void GetClientSize(int* width, int* height) const override
    {
        *width = 8;
        *height = 8;
    }
    void PresentFrame(const FrameView& frame) override
    {
        ++frames;
        last_frame.clear();
        // The pitch may be wider than the visible row, so each row is copied alone and cut to four
        // bytes per pixel. Pixel (x, y) then starts at (y * 8 + x) * 4.
        for (int y = 0; y < frame.height; ++y)
            last_frame.insert(last_frame.end(), frame.pixels + size_t(y) * size_t(frame.pitch),
                              frame.pixels + size_t(y) * size_t(frame.pitch) + size_t(frame.width) * 4);
    }
    int frames = 0;
    std::vector<uint8_t> last_frame;  // B, G, R, X rows without padding
};

// A device drawing into an 8 x 8 target whose screen coordinates equal the vertex coordinates.
class DeviceFixture : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests may use
    // the device and the target without checking them.
    void SetUp() override
    {
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_TRUE(direct3d);
        D3DPRESENT_PARAMETERS parameters;
        parameters.hDeviceWindow = &window;
        ASSERT_EQ(D3D_OK, direct3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                 &parameters, &device));
        // The tests draw into an additional swap chain. Its reference and that of its back buffer
        // are kept in the fixture, which the device-loss test has to undo before a reset.
        ASSERT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&parameters, &swap_chain));
        swap_chain->GetBackBuffer(0, &target);
        device->SetRenderTarget(0, target);
        // Maps x from 0..8 to -1..1 and y from 0..8 to 1..-1, as clip space points up while the
        // screen points down. Direct3D 9 puts pixel centres at whole coordinates, so a corner at 1
        // lies exactly on the centre of pixel 1. The edge rules tested below depend on this.
        D3DMATRIX identity_pixels{};
        identity_pixels.m[0][0] = 2.0f / 8;
        identity_pixels.m[1][1] = -2.0f / 8;
        identity_pixels.m[2][2] = 1;
        identity_pixels.m[3][3] = 1;
        identity_pixels.m[3][0] = -1;
        identity_pixels.m[3][1] = 1;
        device->SetTransform(D3DTS_PROJECTION, identity_pixels);
        static const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
                                                     {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR},
                                                     {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD}};
        ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, 3, &declaration));
        // The tests compare single pixels against 0, so the target must start black.
        device->Clear(0);
    }

    // Draws axis-aligned quads (two triangles each) in the colour.
    void DrawQuads(const std::vector<std::array<float, 4>>& quads, uint32_t color)
    {
        std::shared_ptr<VertexBuffer> vertices;
        std::shared_ptr<IndexBuffer> indices;
        // Four corners and six 16-bit indices for each quad. An index reaches 65535 at most, so
        // one call can draw up to 16384 quads.
        device->CreateVertexBuffer(uint32_t(quads.size() * 4 * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &vertices);
        device->CreateIndexBuffer(uint32_t(quads.size() * 6 * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices);
        void* v = nullptr;
        void* i = nullptr;
        // An offset and a size of 0 lock the whole buffer.
        vertices->Lock(0, 0, &v, 0);
        indices->Lock(0, 0, &i, 0);
        auto* vertex = static_cast<Vertex*>(v);
        auto* index = static_cast<uint16_t*>(i);
        for (size_t q = 0; q < quads.size(); ++q) {
            const auto& r = quads[q];
            vertex[q * 4 + 0] = {r[0], r[1], 0, color, 0, 0};
            vertex[q * 4 + 1] = {r[2], r[1], 0, color, 0, 0};
            vertex[q * 4 + 2] = {r[2], r[3], 0, color, 0, 0};
            vertex[q * 4 + 3] = {r[0], r[3], 0, color, 0, 0};
            const uint16_t b = uint16_t(q * 4);
            // Both triangles run clockwise on the screen, so culling treats them alike, and they
            // share the diagonal from the top right to the bottom left corner. That diagonal is
            // one more shared edge on which a pixel could be drawn twice or missed.
            const uint16_t quad_indices[6] = {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 1), uint16_t(b + 2),
                                              uint16_t(b + 3)};
            std::memcpy(index + q * 6, quad_indices, sizeof quad_indices);
        }
        vertices->Unlock();
        indices->Unlock();
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        device->SetIndices(indices);
        device->BeginScene();
        ASSERT_EQ(D3D_OK, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, uint32_t(quads.size() * 4), 0,
                                                       uint32_t(quads.size() * 2)));
        device->EndScene();
    }

    // Blue is the first of a pixel's four bytes, which is why the tests draw in shades of blue and
    // read just this one.
    uint8_t Blue(int x, int y) const { return target->data()[size_t(y) * size_t(target->pitch()) + size_t(x) * 4]; }

    // Declared first and therefore destroyed last: the device and the swap chain hold a pointer to
    // it.
    NullWindow window;
    std::unique_ptr<Direct3D9> direct3d;
    std::shared_ptr<Device> device;
    std::shared_ptr<SwapChain> swap_chain;
    std::shared_ptr<Surface> target;
    std::shared_ptr<VertexDeclaration> declaration;
};

TEST_F(DeviceFixture, PixelCentresOnAnEdgeBelongToTheTopAndLeftEdgesOnly)
{
    // All four edges run through pixel centres. Pixel 1 is on the left and top edges and is drawn,
    // pixel 3 is on the right and bottom edges and is not, so 2 x 2 pixels are filled.
    DrawQuads({{1, 1, 3, 3}}, 0xff0000ff);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ((x >= 1 && x < 3 && y >= 1 && y < 3) ? 0xff : 0, Blue(x, y)) << x << "," << y;
}

TEST_F(DeviceFixture, QuadsSharingAnEdgeCoverEachPixelOnce)
{
    // With an alpha of 0x80 over black, one draw leaves 0x80. A second draw would add about half
    // of the remainder and give roughly 0xc0, and a gap would stay 0.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Half-transparent blue: a pixel drawn twice would be brighter than one drawn once.
    DrawQuads({{0, 0, 4, 4}, {4, 0, 8, 4}, {0, 4, 8, 8}}, 0x800000ff);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(0x80, Blue(x, y)) << x << "," << y;
}

TEST_F(DeviceFixture, LostDeviceComesBackOnlyThroughResetWithoutDefaultPoolResources)
{
    device->InjectDeviceLoss();
    // The two calls answer differently: presenting reports the loss, while the cooperative level
    // already says that the device can be reset. The frame never reaches the window.
    EXPECT_EQ(D3DERR_DEVICELOST, swap_chain->Present());
    EXPECT_EQ(D3DERR_DEVICENOTRESET, device->TestCooperativeLevel());
    EXPECT_EQ(0, window.frames);

    D3DPRESENT_PARAMETERS parameters;
    parameters.hDeviceWindow = &window;
    EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&parameters)) << "the swap chain is still held";
    // The back buffer is a reference of its own, so letting go of the swap chain alone is not
    // enough. Both belong to the default pool, which must be empty before a reset.
    swap_chain.reset();
    target.reset();
    // The first reset after this still reports a lost device and the second succeeds, so a caller
    // has to be ready to try again with the same parameters.
    device->FailNextResets(1);
    EXPECT_EQ(D3DERR_DEVICELOST, device->Reset(&parameters));
    EXPECT_EQ(D3D_OK, device->Reset(&parameters));
    EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
}

TEST_F(DeviceFixture, StretchRectConvertsYuvSurfacesIntoTheBackBuffer)
{
    struct Case {
        D3DFORMAT format;
        uint32_t fill;  // A, Y, U, V
        uint8_t expected_grey;
    } cases[] = {
        {D3DFMT_YUY2, 0x00008080, 0},      // black below the video range
        {D3DFMT_YUY2, 0x00eb8080, 255},    // video white
        {D3DFMT_NV12, 0x00008080, 0},
        {D3DFMT_NV12, 0x00eb8080, 255},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Surface> video;
        // Both sides are even because these formats share colour samples between neighbouring
        // pixels.
        ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(32, 18, c.format, D3DPOOL_DEFAULT, &video));
        ASSERT_EQ(D3D_OK, device->ColorFill(video.get(), nullptr, c.fill));
        device->Clear(0x00123456);
        // The right and bottom sides are exclusive, so pixels 2 to 5 are covered. (3, 3) lies
        // inside, and (1, 1) keeps the 0x56 of the clear.
        const RECT destination{2, 2, 6, 6};
        ASSERT_EQ(D3D_OK, device->StretchRect(video.get(), nullptr, target.get(), &destination, D3DTEXF_LINEAR));
        EXPECT_NEAR(c.expected_grey, Blue(3, 3), 2) << c.format;
        EXPECT_EQ(0x56, Blue(1, 1)) << "outside the destination stays";
    }
}

TEST_F(DeviceFixture, ClearReachesEveryReaderAndAStretchOverItFillsOnlyAroundItself)
{
    // Blue of the pixel at (x, y) as each way to the target's pixels sees it.
    struct Reader {
        const char* name;
        std::function<uint8_t(int, int)> blue;
    } readers[] = {
        {"device access", [this](int x, int y) { return Blue(x, y); }},
        {"lock",
         [this](int x, int y) {
             // The check inside is an EXPECT because an ASSERT returns without a value and cannot
             // be used in a function that returns one.
             D3DLOCKED_RECT locked;
             EXPECT_EQ(D3D_OK, target->LockRect(&locked, 0));
             const uint8_t blue = static_cast<uint8_t*>(locked.pBits)[size_t(y) * size_t(locked.Pitch) + size_t(x) * 4];
             target->UnlockRect();
             return blue;
         }},
        {"present",
         [this](int x, int y) {
             EXPECT_EQ(D3D_OK, swap_chain->Present());
             return window.last_frame.at(size_t(y * 8 + x) * 4);
         }},
    };
    std::shared_ptr<Surface> white;
    ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(4, 4, D3DFMT_YV12, D3DPOOL_DEFAULT, &white));
    ASSERT_EQ(D3D_OK, device->ColorFill(white.get(), nullptr, 0x00eb8080));
    // The picture is built anew for each reader, so each one meets the clears and the stretch
    // before another reader has touched the pixels.
    for (const Reader& reader : readers) {
        // The projection spreads its 8 x 8 area over the viewport, so the viewport must be the
        // whole target again or the quad would be squeezed into the part left from the previous
        // round.
        device->SetViewport({0, 0, 8, 8, 0, 1});
        DrawQuads({{0, 0, 8, 8}}, 0xff000011);  // an earlier frame
        // Cleared: the left six columns, then the top two rows of them again in another colour.
        device->SetViewport({0, 0, 6, 8, 0, 1});
        device->Clear(0x00000022);
        device->SetViewport({0, 0, 6, 2, 0, 1});
        device->Clear(0x00000033);
        // A stretch that is refused covers nothing; one that is done covers its rectangle only.
        const RECT outside{4, 4, 9, 9};
        EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(white.get(), nullptr, target.get(), &outside, D3DTEXF_NONE));
        // Covers columns 2 and 3 and rows 1 to 4, so it crosses the border between the two clears
        // and leaves cleared pixels on all four sides.
        const RECT covered{2, 1, 4, 5};
        ASSERT_EQ(D3D_OK, device->StretchRect(white.get(), nullptr, target.get(), &covered, D3DTEXF_LINEAR));
        const struct {
            int x, y;
            uint8_t blue;
        } pixels[] = {{0, 0, 0x33}, {5, 1, 0x33}, {3, 0, 0x33}, {1, 3, 0x22}, {4, 3, 0x22}, {5, 7, 0x22},
                      {3, 5, 0x22}, {2, 1, 0xff}, {3, 4, 0xff}, {6, 0, 0x11}, {7, 7, 0x11}};
        for (const auto& pixel : pixels)
            EXPECT_EQ(pixel.blue, reader.blue(pixel.x, pixel.y)) << reader.name << " " << pixel.x << "," << pixel.y;
    }
}

// FirstDifference uses the width to turn a byte index back into a pixel, so it works only for
// frames of this size.
constexpr int kSceneWidth = 61, kSceneHeight = 37;
constexpr int kSceneTexels = 16;

// A textured quad in one colour (two triangles, as the sprite batcher makes them) on a device of
// its own, drawn at will over a target whose every byte value occurs.
struct Quad {
    // Names the quad in a failure message.
    const char* name;
    float left, top, right, bottom;  // pixels
    float u0, v0, u1, v1;
    uint32_t color;
    D3DFORMAT format;
    D3DTEXTUREFILTERTYPE filter;
    bool blend = true;
    D3DBLEND source = D3DBLEND_SRCALPHA, destination = D3DBLEND_INVSRCALPHA;
    float skew = 0;  // the bottom edge moved right by this much: a parallelogram
};

// Draws one quad on one device. Two scenes built from the same quad, one fast and one not, must
// give the same bytes after the same calls, so every step that paints or draws has to be done on
// both.
class QuadScene {
public:
    // fast: the device's fast paths (uniform runs from tables, replayed triangles) or every
    // pixel shaded.
    QuadScene(const Quad& quad, bool fast) : quad_(quad)
    {
        AdapterProfile profile;
        profile.texture_formats.push_back(D3DFMT_X8R8G8B8);  // colour without alpha as well
        direct3d_ = Direct3DCreate9(D3D_SDK_VERSION, profile);
        D3DPRESENT_PARAMETERS parameters;
        // There is no window to take a size from, so it is given here.
        parameters.BackBufferWidth = kSceneWidth;
        parameters.BackBufferHeight = kSceneHeight;
        direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                &device_);
        // The only setting in which the two scenes of a comparison differ.
        device_->UseUniformTexelSpans(fast);
        device_->CreateAdditionalSwapChain(&parameters, &swap_chain_);
        swap_chain_->GetBackBuffer(0, &target_);
        device_->SetRenderTarget(0, target_);
        device_->CreateTexture(kSceneTexels, kSceneTexels, 1, 0, quad.format, D3DPOOL_MANAGED, &texture_);
        // The scene starts with variant 0, and the replay test counts on that when it decides
        // whether to repaint.
        PaintTexture(0);

        D3DMATRIX pixels{};
        pixels.m[0][0] = 2.0f / kSceneWidth;
        pixels.m[1][1] = -2.0f / kSceneHeight;
        pixels.m[2][2] = 1;
        pixels.m[3][3] = 1;
        // One over the width is half a pixel in clip space. It moves the quad half a pixel right,
        // and the matching term below moves it half a pixel up, so corners with whole coordinates
        // fall between pixel centres instead of on them.
        pixels.m[3][0] = 1.0f / kSceneWidth - 1;
        pixels.m[3][1] = 1.0f / kSceneHeight + 1;
        device_->SetTransform(D3DTS_PROJECTION, pixels);
        static const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
                                                     {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR},
                                                     {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD}};
        device_->CreateVertexDeclaration(elements, 3, &declaration_);
        device_->CreateVertexBuffer(4 * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &vertices_);
        device_->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices_);
        void* v = nullptr;
        void* i = nullptr;
        vertices_->Lock(0, 0, &v, 0);
        indices_->Lock(0, 0, &i, 0);
        // The four corners have the same colour, so only the texture changes across the quad. The
        // skew is added to the two bottom corners alone, which turns the rectangle into a
        // parallelogram.
        const Vertex corners[4] = {{quad.left, quad.top, 0, quad.color, quad.u0, quad.v0},
                                   {quad.right, quad.top, 0, quad.color, quad.u1, quad.v0},
                                   {quad.right + quad.skew, quad.bottom, 0, quad.color, quad.u1, quad.v1},
                                   {quad.left + quad.skew, quad.bottom, 0, quad.color, quad.u0, quad.v1}};
        const uint16_t order[6] = {0, 1, 3, 1, 2, 3};
        std::memcpy(v, corners, sizeof corners);
        std::memcpy(i, order, sizeof order);
        vertices_->Unlock();
        indices_->Unlock();
    }

    // Quarters: opaque orange, clear, half-transparent blue; a gradient bottom right (changed
    // by `variant`).
    void PaintTexture(int variant)
    {
        D3DLOCKED_RECT locked;
        texture_->LockRect(0, &locked, 0);
        const int bytes = quad_.format == D3DFMT_A8 ? 1 : 4;
        for (int y = 0; y < kSceneTexels; ++y)
            for (int x = 0; x < kSceneTexels; ++x) {
                uint8_t* texel = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes;
                // The bottom right quarter changes from texel to texel, so no run there is
                // uniform. Its alpha is x * 16 + y + variant: at (15, 15) that is 255 for variant
                // 0, and for variant 1 it is 256, whose top bit is shifted out and leaves 0. The
                // other three quarters ignore the variant.
                const uint32_t argb = x < 8 && y < 8   ? 0xffe08020
                                      : x >= 8 && y < 8 ? 0x00000000
                                      : x < 8           ? 0x804060c0
                                                        : uint32_t(x * 16 + y + variant) << 24 |
                                                    uint32_t(x * 13) << 16 | uint32_t(y * 11 + variant);
                // An alpha texture keeps only the top byte, so its quarters are 0xff, 0, 0x80 and
                // the gradient.
                if (bytes == 1)
                    texel[0] = uint8_t(argb >> 24);
                else
                    std::memcpy(texel, &argb, 4);
            }
        texture_->UnlockRect(0);
    }

    // The target's bytes follow `variant`; part of it gets a clear that is still pending when
    // the quad comes.
    void PaintTarget(int variant)
    {
        // Here x counts bytes, not pixels. The term (x & 3) * 64 sets the four channels of a pixel
        // apart, so a mixed-up channel shows, and sums above 255 wrap around.
        for (uint32_t y = 0; y < target_->height(); ++y)
            for (uint32_t x = 0; x < target_->width() * 4; ++x)
                target_->data()[y * uint32_t(target_->pitch()) + x] =
                    uint8_t(x * 7 + y * 13 + (x & 3) * 64 + variant);
        // The clear covers columns 7 to 46 and rows 5 to 28. It comes after the bytes are written,
        // so that nothing touches the pixels between the clear and the quad.
        device_->SetViewport({7, 5, 40, 24, 0, 1});
        device_->Clear(0x00336699);
        // Without the full viewport the quad would be scaled into the cleared part.
        device_->SetViewport({0, 0, kSceneWidth, kSceneHeight, 0, 1});
    }

    // The target's bytes after drawing the quad.
    std::vector<uint8_t> Draw()
    {
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, quad_.blend);
        device_->SetRenderState(D3DRS_SRCBLEND, quad_.source);
        device_->SetRenderState(D3DRS_DESTBLEND, quad_.destination);
        device_->SetTexture(0, texture_);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, quad_.filter);
        // As the graphics context binds its surfaces: alpha textures take the colour alone.
        const bool alpha_only = quad_.format == D3DFMT_A8;
        // With SELECTARG1 and the diffuse colour, an alpha texture leaves the quad's colour
        // unchanged. The other formats multiply the texture's colour by it.
        device_->SetTextureStageState(0, D3DTSS_COLOROP, alpha_only ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, alpha_only ? D3DTA_DIFFUSE : D3DTA_TEXTURE);
        device_->SetVertexDeclaration(declaration_);
        device_->SetStreamSource(0, vertices_, 0, sizeof(Vertex));
        device_->SetIndices(indices_);
        device_->BeginScene();
        EXPECT_EQ(D3D_OK, device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
        device_->EndScene();
        // Rows are joined without their padding, so the results of two devices can be compared
        // byte by byte.
        std::vector<uint8_t> result;
        for (uint32_t y = 0; y < target_->height(); ++y)
            result.insert(result.end(), target_->data() + y * uint32_t(target_->pitch()),
                          target_->data() + y * uint32_t(target_->pitch()) + target_->width() * 4);
        return result;
    }

private:
    Quad quad_;
    // Members are destroyed in reverse order, so this object outlives the device and the resources
    // created through it.
    std::unique_ptr<Direct3D9> direct3d_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<SwapChain> swap_chain_;
    std::shared_ptr<Surface> target_;
    std::shared_ptr<Texture> texture_;
    std::shared_ptr<VertexDeclaration> declaration_;
    std::shared_ptr<VertexBuffer> vertices_;
    std::shared_ptr<IndexBuffer> indices_;
};

// "" when the frames are alike, else where they first differ.
std::string FirstDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual)
{
    if (expected.size() != actual.size())
        return "sizes differ";
    // Four bytes make a pixel: byte 500 belongs to pixel 125, which is column 3 of row 2 at a
    // width of 61.
    for (size_t k = 0; k < expected.size(); ++k)
        if (expected[k] != actual[k])
            return "pixel " + std::to_string(k / 4 % kSceneWidth) + "," + std::to_string(k / 4 / kSceneWidth) +
                   " byte " + std::to_string(k % 4);
    return "";
}

// Textured quads in one colour drawn by a device that writes uniform runs from tables and by one
// that shades every pixel give the same bytes; the quads cover uniform blocks of the texture
// (opaque, clear, half-transparent) and its gradient, in the states the GUI uses and others.
TEST(UniformSpansAgree, WithShadingEveryPixel)
{
    // One texel in texture coordinates. The block quads run from texel 1 to 7 within a quarter 8
    // texels wide, so even linear filtering never reaches a neighbouring quarter and the colour
    // stays uniform.
    constexpr float t = 1.0f / kSceneTexels;
    // The positions are chosen against the clear in columns 7 to 46 and rows 5 to 28: one opaque
    // block lies wholly inside it, one runs out at its bottom, and the largest covers the whole
    // target. Others have coordinates beyond the texture, reversed ones or slanted sides, where a
    // run is harder to predict.
    const Quad quads[] = {
        {"unscaled", 3, 2, 19, 18, 0, 0, 1, 1, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"unscaled, point", 3, 2, 19, 18, 0, 0, 1, 1, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_POINT},
        {"magnified opaque block, black", -20, -20, 81, 57, 1 * t, 1 * t, 7 * t, 7 * t, 0xff000000,
         D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"opaque block over part of the clear", 12, 9, 30, 40, 1 * t, 1 * t, 7 * t, 7 * t, 0xff808080,
         D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"opaque block inside the clear", 15, 8, 30, 20, 1 * t, 1 * t, 7 * t, 7 * t, 0xffffffff,
         D3DFMT_A8R8G8B8, D3DTEXF_POINT},
        {"magnified whole texture", 1, 1, 59, 35, 0, 0, 1, 1, 0xffffffff, D3DFMT_A8B8G8R8, D3DTEXF_LINEAR},
        {"magnified, point", 1, 1, 59, 35, 0, 0, 1, 1, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_POINT},
        {"minified", 5, 5, 12, 11, 0, 0, 1, 1, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"sub-pixel corners", 2.3f, 1.7f, 40.6f, 29.2f, 0, 0, 1, 1, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"clipped at every edge", -9, -7, 70, 45, 0, 0, 1, 1, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"wrapping", 0, 0, 61, 37, -0.5f, -0.25f, 1.5f, 1.75f, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"modulated half-transparent", 4, 3, 52, 33, 0, 0, 1, 1, 0x80ff8040, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"half-transparent block", 0, 0, 61, 37, 1 * t, 9 * t, 7 * t, 15 * t, 0xc0ffffff, D3DFMT_A8R8G8B8,
         D3DTEXF_LINEAR},
        {"clear block", 0, 0, 61, 37, 9 * t, 1 * t, 15 * t, 7 * t, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"alpha texture in a colour", 2, 2, 58, 34, 0, 0, 1, 1, 0xffd8dde3, D3DFMT_A8, D3DTEXF_LINEAR},
        {"texture without alpha", 2, 2, 58, 34, 0, 0, 1, 1, 0xc0ffffff, D3DFMT_X8R8G8B8, D3DTEXF_LINEAR},
        {"alpha texture, point", 2, 2, 34, 34, 0, 0, 1, 1, 0x80ffffff, D3DFMT_A8, D3DTEXF_POINT},
        {"blending off", 2, 2, 58, 34, 0, 0, 1, 1, 0xc08080ff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, false},
        {"added", 2, 2, 58, 34, 0, 0, 1, 1, 0x80ffffff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, true, D3DBLEND_ONE,
         D3DBLEND_ONE},
        {"mirrored", 2, 2, 58, 34, 1, 0, 0, 1, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"slanted", 2, 2, 40, 34, 0, 0, 1, 1, 0xffffffff, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, true, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, 17.5f},
    };
    for (const Quad& quad : quads) {
        // A new pair for each quad, so nothing a device remembers from one quad can reach the
        // next.
        QuadScene shaded(quad, false), fast(quad, true);
        shaded.PaintTarget(0);
        fast.PaintTarget(0);
        EXPECT_EQ("", FirstDifference(shaded.Draw(), fast.Draw())) << quad.name;
    }
}

// A quad drawn again is replayed only over the same pixels from the same texture: each draw,
// first or again, over the same or other target bytes, before or after the texture changed,
// gives the bytes of shading every pixel.
TEST(ReplayedTriangles, AgreeWithShadingEveryPixelWhateverChanged)
{
    constexpr float t = 1.0f / kSceneTexels;
    const Quad quads[] = {
        {"glyph-like", 3, 2, 19, 18, 0, 0, 1, 1, 0xffd8dde3, D3DFMT_A8, D3DTEXF_LINEAR},
        {"sprite", 4, 3, 52, 33, 0, 0, 1, 1, 0xc0ff8040, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR},
        {"gradient, point", 1, 1, 40, 35, 8 * t, 8 * t, 1, 1, 0xffffffff, D3DFMT_A8B8G8R8, D3DTEXF_POINT},
    };
    // Each step changes at most the target, the texture or both against the one before. The last
    // returns to the first target bytes with the other texture, so replaying the result of the
    // first draw would show the old texture.
    struct Step {
        const char* what;
        int target, texture;  // variants painted before the draw
    } steps[] = {{"first", 0, 0}, {"again", 0, 0}, {"over other bytes", 1, 0}, {"again over those", 1, 0},
                 {"after the texture changed", 1, 1}, {"back over the first bytes", 0, 1}};
    for (const Quad& quad : quads) {
        QuadScene shaded(quad, false), fast(quad, true);
        // Matches the variant the constructor has painted.
        int texture = 0;
        for (const Step& step : steps) {
            // The texture is locked only when its variant changes. Painting it before every draw
            // would touch it each time, and the "again" steps would no longer test a draw from an
            // untouched texture.
            if (step.texture != texture) {
                texture = step.texture;
                shaded.PaintTexture(texture);
                fast.PaintTexture(texture);
            }
            // Needed before every draw, as the previous one left its blended pixels in the target.
            shaded.PaintTarget(step.target);
            fast.PaintTarget(step.target);
            EXPECT_EQ("", FirstDifference(shaded.Draw(), fast.Draw())) << quad.name << ", " << step.what;
        }
    }
}

}  // namespace
