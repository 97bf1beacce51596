#pragma once
// The Direct3D 9 subset the graphics context calls, as a CPU device. It keeps Direct3D 9's
// names and rules where the client relies on them: result codes, formats, managed and default
// pools, pixel centres at integer coordinates with the top-left fill rule, texel centres at
// half-texel offsets, lost devices that only Reset brings back. YUV conversion and scaling go
// through libswscale. Textured triangles in one colour (the GUI's sprites and glyphs) take fast
// paths that leave the bytes the per-pixel rules would: runs over texels of one value written
// from tables, the other pixels shaded four at a time, and small triangles drawn again over the
// same pixels replayed.
//
// Threads: one device is used by the player thread; the decode thread may create and lock
// surfaces and test the cooperative level (the device is "multithreaded"), so those calls are
// safe beside the player thread. Drawing, presenting and Reset are player-thread calls.
//
// Objects are owned by std::shared_ptr (the counted references of the platform). Resources
// share the device's state record rather than the device, so bindings never form cycles; Reset
// refuses while default-pool resources (swap chains, off-screen and decoder surfaces) are held,
// as the platform does.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace d3d9 {

using HRESULT = int32_t;
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr bool FAILED(HRESULT result) { return result < 0; }
constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }

constexpr uint32_t D3D_SDK_VERSION = 32;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,  // 32-bit, bytes in memory B, G, R, A
    D3DFMT_X8R8G8B8 = 22,  // as A8R8G8B8 with the fourth byte ignored
    D3DFMT_A8 = 28,
    D3DFMT_A8B8G8R8 = 32,  // 32-bit, bytes in memory R, G, B, A
    D3DFMT_INDEX16 = 101,
    D3DFMT_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),  // packed 4:2:2, Y0 U Y1 V
    D3DFMT_NV12 = MakeFourCC('N', 'V', '1', '2'),  // Y plane, then interleaved U V at half size
    D3DFMT_YV12 = MakeFourCC('Y', 'V', '1', '2'),  // Y plane, then V and U planes at half size and half pitch
};

// Where the planes of a locked surface lie: one plane for packed formats, Y and U V for NV12,
// Y, U and V (in that order, whatever the memory order) for YV12.
struct SurfacePlanes {
    uint8_t* planes[4] = {};
    int pitches[4] = {};
};
SurfacePlanes GetSurfacePlanes(void* bits, int pitch, D3DFORMAT format, uint32_t height);

enum D3DPOOL { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1 };
enum D3DTEXTUREFILTERTYPE { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
enum D3DDEVTYPE { D3DDEVTYPE_HAL = 1 };

// Behaviour flags of CreateDevice.
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

// Lock flags.
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;

// Usage of decoder render targets (surfaces created by the video decoding service).
constexpr uint32_t DXVA2_VideoDecoderRenderTarget = 0;

enum D3DSWAPEFFECT { D3DSWAPEFFECT_DISCARD = 1 };
enum D3DPRESENT_INTERVAL { D3DPRESENT_INTERVAL_DEFAULT = 0, D3DPRESENT_INTERVAL_IMMEDIATE = 1 };

struct RECT {
    int32_t left, top, right, bottom;
};

// Where a swap chain presents: the window layer implements it for the player window; tests
// implement it to read frames back. ClientSize is read on the player thread at frame start;
// Present receives the finished back buffer on the player thread.
struct FrameView {
    const uint8_t* pixels;  // D3DFMT_X8R8G8B8 rows
    int pitch;
    int width;
    int height;
};
class PresentTarget {
public:
    virtual ~PresentTarget() = default;
    virtual void GetClientSize(int* width, int* height) const = 0;
    // Whether what is presented can be seen now (a hidden or minimised window cannot): a caller
    // may leave unseen frames undrawn.
    virtual bool IsVisible() const { return true; }
    virtual void PresentFrame(const FrameView& frame) = 0;
    // The present of a discarding swap chain, whose back buffer holds nothing defined afterwards:
    // a target may take the rows (width * 4 bytes each, no padding) by exchange, leaving a
    // buffer in their place, instead of copying a whole picture every frame. The default copies.
    virtual void PresentDiscardedFrame(std::vector<uint8_t>& rows, int width, int height)
    {
        PresentFrame({rows.data(), width * 4, width, height});
    }
};

struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth = 0;   // 0 takes the window's client width
    uint32_t BackBufferHeight = 0;  // 0 takes the window's client height
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
    PresentTarget* hDeviceWindow = nullptr;
    bool Windowed = true;
    D3DPRESENT_INTERVAL PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

// Capability bits the client reads.
constexpr uint32_t D3DPTEXTURECAPS_ALPHA = 1u << 0;
constexpr uint32_t D3DPTEXTURECAPS_SQUAREONLY = 1u << 1;
constexpr uint32_t D3DPTEXTURECAPS_POW2 = 1u << 2;
constexpr uint32_t D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 1u << 3;
constexpr uint32_t D3DPTEXTURECAPS_MIPMAP = 1u << 4;
constexpr uint32_t D3DPTFILTERCAPS_MINFPOINT = 1u << 0;
constexpr uint32_t D3DPTFILTERCAPS_MINFLINEAR = 1u << 1;
constexpr uint32_t D3DPTFILTERCAPS_MAGFPOINT = 1u << 2;
constexpr uint32_t D3DPTFILTERCAPS_MAGFLINEAR = 1u << 3;
constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 1u << 0;

struct D3DCAPS9 {
    uint32_t DevCaps = 0;
    uint32_t StretchRectFilterCaps = 0;
    uint32_t TextureCaps = 0;
    uint32_t MaxTextureWidth = 0;
    uint32_t MaxTextureHeight = 0;
};

// What the simulated adapter offers; tests narrow it to reach the client's fallbacks.
struct AdapterProfile {
    uint32_t adapter_count = 1;
    D3DCAPS9 caps{D3DDEVCAPS_HWTRANSFORMANDLIGHT,
                  D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                      D3DPTFILTERCAPS_MAGFLINEAR,
                  D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP, 8192, 8192};
    std::vector<D3DFORMAT> texture_formats{D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_A8};
    // Source formats StretchRect converts into the back-buffer format.
    std::vector<D3DFORMAT> stretch_sources{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_YUY2, D3DFMT_NV12, D3DFMT_YV12};
    bool hardware_device_fails = false;  // CreateDevice with hardware vertex processing fails
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    uint32_t Width = 0;
    uint32_t Height = 0;
};

struct D3DLOCKED_RECT {
    int Pitch = 0;
    void* pBits = nullptr;
};

struct D3DVIEWPORT9 {
    uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 1;
};

struct D3DMATRIX {
    float m[4][4];
};

enum D3DTRANSFORMSTATETYPE { D3DTS_PROJECTION = 3 };
enum D3DPRIMITIVETYPE { D3DPT_TRIANGLELIST = 4 };
constexpr uint32_t D3DCLEAR_TARGET = 1;

enum D3DRENDERSTATETYPE {
    D3DRS_ALPHABLENDENABLE,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_LIGHTING,
    D3DRS_COLORVERTEX,
};
enum D3DBLEND { D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6 };

enum D3DSAMPLERSTATETYPE { D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER };
enum D3DTEXTURESTAGESTATETYPE { D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2 };
enum D3DTEXTUREOP { D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4 };
enum D3DTA { D3DTA_DIFFUSE = 0, D3DTA_TEXTURE = 2 };

// Vertex declarations: the CPU device draws one layout, position (three floats), diffuse
// colour, one texture coordinate pair, in any order of offsets.
enum D3DDECLTYPE { D3DDECLTYPE_FLOAT2 = 1, D3DDECLTYPE_FLOAT3 = 2, D3DDECLTYPE_D3DCOLOR = 4 };
enum D3DDECLUSAGE { D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_TEXCOORD = 5, D3DDECLUSAGE_COLOR = 10 };
struct D3DVERTEXELEMENT9 {
    uint16_t Stream;
    uint16_t Offset;
    D3DDECLTYPE Type;
    D3DDECLUSAGE Usage;
};

// What a device's resources share with it: whether it is lost and how much default-pool memory
// is held.
struct DeviceState {
    std::atomic<bool> lost{false};
    std::atomic<int> failing_resets{0};
    std::atomic<int> default_pool_resources{0};
};

// Memory of one resource with its pool.
class Resource {
public:
    virtual ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    D3DPOOL pool() const { return pool_; }

protected:
    Resource(std::shared_ptr<DeviceState> device, D3DPOOL pool, bool counted = true);
    std::shared_ptr<DeviceState> device_;

private:
    D3DPOOL pool_;
    bool counted_;
};

// A 2-D pixel buffer: a back buffer, an off-screen plain surface, a decoder surface or level 0
// of a texture.
class Surface : public Resource {
public:
    // A surface owned by another resource (a texture level, a back buffer) is not counted.
    Surface(std::shared_ptr<DeviceState> device, D3DPOOL pool, D3DFORMAT format, uint32_t width, uint32_t height,
            bool counted = true);
    D3DSURFACE_DESC GetDesc() const { return {format_, pool(), width_, height_}; }
    HRESULT LockRect(D3DLOCKED_RECT* locked, uint32_t flags);
    HRESULT UnlockRect();

    // The CPU device's own access to the pixels; a deferred fill is written first.
    uint8_t* data()
    {
        WritePendingFill();
        return pixels_.data();
    }
    // The storage itself, for a present by exchange; its size must stay as it is.
    std::vector<uint8_t>& storage()
    {
        WritePendingFill();
        return pixels_;
    }
    const uint8_t* data() const
    {
        WritePendingFill();
        return pixels_.data();
    }
    int pitch() const { return pitch_; }
    // Changes at each LockRect, and differs between surfaces: pixels read at one version are
    // the pixels of any later read at the same version.
    uint64_t version() const { return version_.load(std::memory_order_relaxed); }
    D3DFORMAT format() const { return format_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // A fill of a rectangle of a 32-bit surface (the render target's Clear) is only noted: the
    // first access to the pixels writes it, and a stretch that covers part of it writes only the
    // rest, so a picture that fills the target is not preceded by a clear of the whole target.
    // A later fill writes the one still pending first. Rectangles lie inside the surface. Only
    // render targets, which the player thread alone touches, get deferred fills.
    void DeferFill(const RECT& rect, uint32_t color);
    // The pending fill without the covered rectangle, which the caller writes next.
    void WritePendingFillAround(const RECT& covered);
    // Row y, whose pixels first..last the caller writes next whatever they hold (an opaque
    // fill): the pending fill is no longer owed there. The quads of a full-screen backdrop thus
    // leave no clear of the target to write.
    uint8_t* RowToOverwrite(int y, int first, int last);

private:
    void WritePendingFill() const
    {
        if (pending_fill_)
            WriteOwedFill();
    }
    void WriteOwedFill() const;
    void WriteFill(const RECT& rect, uint32_t color) const;

    D3DFORMAT format_;
    uint32_t width_;
    uint32_t height_;
    int pitch_;
    // Mutable so that reading a surface writes the fill it owes first.
    mutable std::vector<uint8_t> pixels_;
    bool locked_ = false;
    std::atomic<uint64_t> version_;
    mutable bool pending_fill_ = false;
    RECT pending_rect_{};
    uint32_t pending_color_ = 0;
    // Once rows have been overwritten in part: per row of the pending rectangle, the columns
    // [first, second) still owed the fill.
    mutable std::vector<std::pair<int32_t, int32_t>> owed_rows_;
};

class Texture : public Resource {
public:
    Texture(std::shared_ptr<DeviceState> device, D3DPOOL pool, D3DFORMAT format, uint32_t width, uint32_t height);
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, uint32_t flags);
    HRESULT UnlockRect(uint32_t level);
    const Surface& level0() const { return level0_; }

private:
    Surface level0_;
};

class Buffer : public Resource {
public:
    Buffer(std::shared_ptr<DeviceState> device, D3DPOOL pool, uint32_t length);
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    const uint8_t* data() const { return bytes_.data(); }
    uint32_t length() const { return uint32_t(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
    bool locked_ = false;
};
using VertexBuffer = Buffer;
using IndexBuffer = Buffer;

struct VertexDeclaration {
    uint16_t position_offset = 0;
    uint16_t color_offset = 0;
    uint16_t texcoord_offset = 0;
};

class SwapChain : public Resource {
public:
    SwapChain(std::shared_ptr<DeviceState> device, const D3DPRESENT_PARAMETERS& parameters, uint32_t width, uint32_t height);
    HRESULT GetBackBuffer(uint32_t index, std::shared_ptr<Surface>* back_buffer);
    // Hands the back buffer to the window's present target; D3DERR_DEVICELOST while the device
    // is lost.
    HRESULT Present();

private:
    PresentTarget* window_;
    bool discard_;  // D3DSWAPEFFECT_DISCARD: the back buffer is undefined after a present
    std::shared_ptr<Surface> back_buffer_;
};

class BlendTables;
class DrawnTriangles;

class Device {
public:
    Device(const AdapterProfile& profile, const D3DPRESENT_PARAMETERS& parameters);
    ~Device();

    HRESULT TestCooperativeLevel() const;
    // Fails with D3DERR_INVALIDCALL while default-pool resources are held, as the platform does.
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);

    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, std::shared_ptr<SwapChain>* swap_chain);
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, std::shared_ptr<Texture>* texture);
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                        std::shared_ptr<Surface>* surface);
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               std::shared_ptr<VertexBuffer>* buffer);
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              std::shared_ptr<IndexBuffer>* buffer);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, size_t count,
                                    std::shared_ptr<VertexDeclaration>* declaration);

    HRESULT SetRenderTarget(uint32_t index, std::shared_ptr<Surface> target);
    HRESULT SetViewport(const D3DVIEWPORT9& viewport);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
    HRESULT SetTexture(uint32_t stage, std::shared_ptr<Texture> texture);
    HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value);
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value);
    HRESULT SetVertexDeclaration(std::shared_ptr<VertexDeclaration> declaration);
    HRESULT SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset, uint32_t stride);
    HRESULT SetIndices(std::shared_ptr<IndexBuffer> buffer);
    HRESULT Clear(uint32_t color);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t base_vertex, uint32_t min_index, uint32_t vertex_count,
                                 uint32_t start_index, uint32_t primitive_count);
    HRESULT StretchRect(Surface* source, const RECT* source_rect, Surface* destination, const RECT* destination_rect,
                        D3DTEXTUREFILTERTYPE filter);
    HRESULT ColorFill(Surface* surface, const RECT* rect, uint32_t color);

    // Test hooks: the device becomes lost (present fails with D3DERR_DEVICELOST and the
    // cooperative level answers D3DERR_DEVICENOTRESET) until a Reset succeeds; the next
    // `failures` resets fail with D3DERR_DEVICELOST.
    void InjectDeviceLoss() { state_->lost = true; }
    void FailNextResets(int failures) { state_->failing_resets = failures; }
    bool lost() const { return state_->lost; }
    // Test hook: textured triangles in one colour write the runs over texels of one value from
    // tables, and small ones drawn again over the same pixels are replayed (the default), or
    // every pixel is shaded; the pixels are the same either way.
    void UseUniformTexelSpans(bool use) { uniform_texel_spans_ = use; }
    int draw_calls() const { return draw_calls_; }

private:
    struct StretchCache;
    void DrawTriangle(const uint8_t* const vertices[3]);

    AdapterProfile profile_;
    std::shared_ptr<DeviceState> state_;
    int draw_calls_ = 0;

    std::shared_ptr<Surface> render_target_;
    D3DVIEWPORT9 viewport_{};
    D3DMATRIX projection_{};
    bool alpha_blend_ = false;
    D3DBLEND source_blend_ = D3DBLEND_ONE;
    D3DBLEND destination_blend_ = D3DBLEND_ZERO;
    std::shared_ptr<Texture> texture_;
    D3DTEXTUREFILTERTYPE filter_ = D3DTEXF_POINT;
    std::array<uint32_t, 6> stage_{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                                   D3DTA_DIFFUSE};
    std::shared_ptr<VertexDeclaration> declaration_;
    std::shared_ptr<VertexBuffer> vertices_;
    uint32_t stride_ = 0;
    std::shared_ptr<IndexBuffer> indices_;
    bool in_scene_ = false;
    bool uniform_texel_spans_ = true;
    std::mutex stretch_lock_;
    std::unique_ptr<StretchCache> stretch_cache_;
    std::unique_ptr<BlendTables> blend_tables_;  // for the uniform texel spans
    std::unique_ptr<DrawnTriangles> drawn_triangles_;
};

class Direct3D9 {
public:
    explicit Direct3D9(AdapterProfile profile) : profile_(std::move(profile)) {}
    uint32_t GetAdapterCount() const { return profile_.adapter_count; }
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) const;
    // Whether a texture of the format can be created (usage 0) with the display format.
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT display_format, uint32_t usage,
                              D3DFORMAT format) const;
    // Whether StretchRect converts the source format into the target format.
    HRESULT CheckDeviceFormatConversion(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) const;
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, PresentTarget* window, uint32_t behaviour,
                         D3DPRESENT_PARAMETERS* parameters, std::shared_ptr<Device>* device);

private:
    AdapterProfile profile_;
};

// Null when the SDK version is not the one this layer implements.
std::unique_ptr<Direct3D9> Direct3DCreate9(uint32_t sdk_version, const AdapterProfile& profile = {});

}  // namespace d3d9
