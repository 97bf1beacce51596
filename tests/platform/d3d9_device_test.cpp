// The CPU device: Direct3D 9's raster rules, its lost-device cycle and StretchRect conversions.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "d3d9/d3d9.h"

using namespace d3d9;

namespace {

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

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
    void SetUp() override
    {
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_TRUE(direct3d);
        D3DPRESENT_PARAMETERS parameters;
        parameters.hDeviceWindow = &window;
        ASSERT_EQ(D3D_OK, direct3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                 &parameters, &device));
        ASSERT_EQ(D3D_OK, device->CreateAdditionalSwapChain(&parameters, &swap_chain));
        swap_chain->GetBackBuffer(0, &target);
        device->SetRenderTarget(0, target);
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
        device->Clear(0);
    }

    // Draws axis-aligned quads (two triangles each) in the colour.
    void DrawQuads(const std::vector<std::array<float, 4>>& quads, uint32_t color)
    {
        std::shared_ptr<VertexBuffer> vertices;
        std::shared_ptr<IndexBuffer> indices;
        device->CreateVertexBuffer(uint32_t(quads.size() * 4 * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &vertices);
        device->CreateIndexBuffer(uint32_t(quads.size() * 6 * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices);
        void* v = nullptr;
        void* i = nullptr;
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

    uint8_t Blue(int x, int y) const { return target->data()[size_t(y) * size_t(target->pitch()) + size_t(x) * 4]; }

    NullWindow window;
    std::unique_ptr<Direct3D9> direct3d;
    std::shared_ptr<Device> device;
    std::shared_ptr<SwapChain> swap_chain;
    std::shared_ptr<Surface> target;
    std::shared_ptr<VertexDeclaration> declaration;
};

TEST_F(DeviceFixture, PixelCentresOnAnEdgeBelongToTheTopAndLeftEdgesOnly)
{
    DrawQuads({{1, 1, 3, 3}}, 0xff0000ff);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ((x >= 1 && x < 3 && y >= 1 && y < 3) ? 0xff : 0, Blue(x, y)) << x << "," << y;
}

TEST_F(DeviceFixture, QuadsSharingAnEdgeCoverEachPixelOnce)
{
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
    EXPECT_EQ(D3DERR_DEVICELOST, swap_chain->Present());
    EXPECT_EQ(D3DERR_DEVICENOTRESET, device->TestCooperativeLevel());
    EXPECT_EQ(0, window.frames);

    D3DPRESENT_PARAMETERS parameters;
    parameters.hDeviceWindow = &window;
    EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&parameters)) << "the swap chain is still held";
    swap_chain.reset();
    target.reset();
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
        ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(32, 18, c.format, D3DPOOL_DEFAULT, &video));
        ASSERT_EQ(D3D_OK, device->ColorFill(video.get(), nullptr, c.fill));
        device->Clear(0x00123456);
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
    for (const Reader& reader : readers) {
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

}  // namespace
