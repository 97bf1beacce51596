/*
 * Emulates a small Direct3D 9 device on the CPU: it owns pixel memory, rasterises triangles into
 * it, stretches video pictures with libswscale and hands finished back buffers to a window. The
 * Direct3D9 object answers capability questions from an adapter profile and creates devices that
 * check their calls against the same profile. A frame normally runs Clear or StretchRect, then
 * BeginScene, state setters, DrawIndexedPrimitive and EndScene, then SwapChain::Present. Clears
 * are only noted on the surface and paid for later, so that pixels about to be overwritten need no
 * fill. Resources and swap chains share one DeviceState, which holds the lost flag and the count
 * of default-pool resources that decides whether Reset may succeed.
 */
#include "d3d9/d3d9.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "d3d9/cached_scaler.h"
#include "d3d9/drawn_triangles.h"
#include "d3d9/pixel_rules.h"
#include "d3d9/uniform_texel_spans.h"
#include "d3d9/vector_pixel_shader.h"

namespace d3d9 {
namespace {

using pixel::Rgba;

// Rows of device memory start at multiples of this many bytes.
constexpr size_t kRowAlignment = 16;
// libswscale's converters write rows in blocks of up to this many pixels.
constexpr int kSwscaleBlockPixels = 16;

// Rounds up to the next multiple of the alignment: 100 bytes with 16 gives (100 + 15) / 16 * 16 =
// 112, while 112 stays 112. The division needs no power of two.
size_t AlignedRow(size_t bytes, size_t alignment = kRowAlignment)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

// For the planar formats this is the size of a luma sample alone; their chroma is accounted for by
// StorageRows and addressed through GetSurfacePlanes. Formats not named here count as four bytes.
int BytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8:
    case D3DFMT_NV12:
    case D3DFMT_YV12:
        return 1;
    case D3DFMT_YUY2:
        return 2;
    default:
        return 4;
    }
}

bool IsPlanar(D3DFORMAT format)
{
    return format == D3DFMT_NV12 || format == D3DFMT_YV12;
}

bool IsYuv(D3DFORMAT format)
{
    return IsPlanar(format) || format == D3DFMT_YUY2;
}

// Rows of memory a surface needs: the planar formats keep half-height chroma below the luma
// rows (two planes of half pitch for YV12, one interleaved plane for NV12).
uint32_t StorageRows(D3DFORMAT format, uint32_t height)
{
    // An odd height rounds the chroma up, so the last luma row still has chroma: 5 rows need 5 + 3
    // = 8.
    return IsPlanar(format) ? height + (height + 1) / 2 : height;
}

// The gate for plain surfaces. A format added here also needs the right size in BytesPerPixel, and
// a SwscaleFormat entry if StretchRect is to read it.
bool IsKnownSurfaceFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_YUY2:
    case D3DFMT_NV12:
    case D3DFMT_YV12:
        return true;
    default:
        return false;
    }
}

// D3D names list channels from the most significant bit of a little-endian word, libswscale's from
// the first byte in memory, so X8R8G8B8 becomes BGR0. A format without a counterpart, such as A8,
// gives AV_PIX_FMT_NONE, which StretchRect refuses.
AVPixelFormat SwscaleFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_X8R8G8B8:
        return AV_PIX_FMT_BGR0;
    case D3DFMT_A8R8G8B8:
        return AV_PIX_FMT_BGRA;
    case D3DFMT_A8B8G8R8:
        return AV_PIX_FMT_RGBA;
    case D3DFMT_YUY2:
        return AV_PIX_FMT_YUYV422;
    case D3DFMT_NV12:
        return AV_PIX_FMT_NV12;
    case D3DFMT_YV12:
        return AV_PIX_FMT_YUV420P;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// Versions of surface contents, unique across surfaces.
uint64_t NextSurfaceVersion()
{
    // Relaxed order is enough: callers need distinct numbers and read no other memory on the
    // strength of them.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The planes of a rectangle's top left corner (its left and top even for the YUV formats).
SurfacePlanes PlanesAt(Surface& surface, int left, int top)
{
    SurfacePlanes planes = GetSurfacePlanes(surface.data(), surface.pitch(), surface.format(), surface.height());
    const int bpp = BytesPerPixel(surface.format());
    // A YUY2 pixel is two bytes but chroma is shared by a pair, so an odd left would start in the
    // middle of a pair and swap U with V.
    planes.planes[0] += size_t(top) * size_t(planes.pitches[0]) + size_t(left) * size_t(bpp);
    if (surface.format() == D3DFMT_NV12) {
        // The column is not halved here: a U,V pair takes two bytes and serves two pixels, so
        // pixel 6 has its pair at byte 6. YV12 keeps U and V apart and halves both coordinates.
        planes.planes[1] += size_t(top / 2) * size_t(planes.pitches[1]) + size_t(left);
    } else if (surface.format() == D3DFMT_YV12) {
        for (int i = 1; i < 3; ++i)
            planes.planes[i] += size_t(top / 2) * size_t(planes.pitches[i]) + size_t(left / 2);
    }
    return planes;
}

}  // namespace

// Splits one block of memory into planes without copying. For YV12 with pitch 64 and height 48 the
// luma takes 3072 bytes, V starts at 3072 and U at 3840, and the end at 4608 equals the 72 rows
// StorageRows asks for. The height must be that of the whole surface, since the chroma offsets
// depend on it.
SurfacePlanes GetSurfacePlanes(void* bits, int pitch, D3DFORMAT format, uint32_t height)
{
    SurfacePlanes result;
    auto* base = static_cast<uint8_t*>(bits);
    result.planes[0] = base;
    result.pitches[0] = pitch;
    const size_t luma = size_t(pitch) * height;
    if (format == D3DFMT_NV12) {
        result.planes[1] = base + luma;
        result.pitches[1] = pitch;
    } else if (format == D3DFMT_YV12) {
        const size_t chroma = size_t(pitch / 2) * ((height + 1) / 2);
        // Plane 1 is U and plane 2 is V for libswscale's YUV420P, while YV12 stores V first.
        // Swapping the pointers gives the right colours without moving data.
        result.planes[1] = base + luma + chroma;  // U follows V
        result.planes[2] = base + luma;
        result.pitches[1] = result.pitches[2] = pitch / 2;
    }
    return result;
}

// ---- resources ----

Resource::Resource(std::shared_ptr<DeviceState> device, D3DPOOL pool, bool counted)
    : device_(std::move(device)), pool_(pool), counted_(counted && pool == D3DPOOL_DEFAULT)
{
    // The decision is kept in counted_, so the destructor takes back exactly what was added here.
    // Reset refuses to work while the count is above zero.
    if (counted_)
        ++device_->default_pool_resources;
}

Resource::~Resource()
{
    if (counted_)
        --device_->default_pool_resources;
}

Surface::Surface(std::shared_ptr<DeviceState> device, D3DPOOL pool, D3DFORMAT format, uint32_t width, uint32_t height,
                 bool counted)
    : Resource(std::move(device), pool, counted),
      format_(format),
      width_(width),
      height_(height),
      // Rows start 16-byte aligned, as device memory does; callers must honour the pitch.
      pitch_(int(AlignedRow(size_t(width) * size_t(BytesPerPixel(format))))),
      pixels_(size_t(pitch_) * StorageRows(format, height)),
      version_(NextSurfaceVersion())
{
}

// Each successful lock counts as a change of contents, even if the caller only reads: the new
// version keeps DrawTriangle from replaying a result made with the earlier texels. A second lock
// fails until UnlockRect, and a failed one leaves the version alone.
HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, uint32_t)
{
    if (!locked || locked_)
        return D3DERR_INVALIDCALL;
    locked_ = true;
    version_ = NextSurfaceVersion();
    locked->Pitch = pitch_;
    locked->pBits = data();
    return D3D_OK;
}

// An empty owed_rows_ means the whole rectangle is still owed; otherwise each entry holds the
// columns [left, right) still owed in one row, counted from the rectangle's top. A row that has
// been overwritten completely has left equal to right and writes nothing. The list must end up
// empty, or the next deferred fill would be read with these old columns.
void Surface::WriteOwedFill() const
{
    pending_fill_ = false;
    if (owed_rows_.empty()) {
        WriteFill(pending_rect_, pending_color_);
        return;
    }
    for (int32_t y = pending_rect_.top; y < pending_rect_.bottom; ++y) {
        const auto& [left, right] = owed_rows_[size_t(y - pending_rect_.top)];
        WriteFill({left, y, right, y + 1}, pending_color_);
    }
    owed_rows_.clear();
}

// Returns the start of row y (column 0, not first) and takes the columns first to last, both
// included, off the deferred fill. The caller must then write every one of those pixels with no
// regard to their present value, because the clear colour will not reach them any more.
uint8_t* Surface::RowToOverwrite(int y, int first, int last)
{
    uint8_t* row = pixels_.data() + size_t(y) * size_t(pitch_);
    const RECT& r = pending_rect_;
    if (!pending_fill_ || y < r.top || y >= r.bottom)
        return row;
    // The first overwritten row turns the single rectangle into one range per row. A deferred
    // rectangle is never empty, so the list gets at least one entry and cannot be mistaken for the
    // untouched state.
    if (owed_rows_.empty())
        owed_rows_.assign(size_t(r.bottom - r.top), {r.left, r.right});
    auto& [left, right] = owed_rows_[size_t(y - r.top)];
    const int32_t from = std::max(first, left), to = std::min(last + 1, right);  // the overwritten part owed
    if (from >= to)
        return row;
    // One range per row cannot hold a hole. With columns 0 to 9 owed and 3 to 5 overwritten, from
    // is 3 and to is 6: columns 0 to 2 are filled now and [6, 10) stays owed.
    if (from > left && to < right) {
        // The owed columns would split in two: the left part is written now.
        WriteFill({left, y, from, y + 1}, pending_color_);
        left = to;
    } else if (from > left) {
        right = from;
    } else {
        // Reached when the overwritten part starts at the left end of what is owed. If it also
        // reaches the right end, left becomes equal to right and the row owes nothing.
        left = to;
    }
    return row;
}

// Only one fill can be held, so an earlier one must be settled before its rectangle and colour are
// replaced. An empty rectangle leaves nothing pending, which the row list relies on.
void Surface::DeferFill(const RECT& rect, uint32_t color)
{
    WritePendingFill();
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return;
    pending_fill_ = true;
    pending_rect_ = rect;
    pending_color_ = color;
}

// For a caller about to overwrite all of covered: only the pending pixels outside it are filled,
// and the fill then counts as done. With a fill of 100 by 100 and a covered area of columns 10 to
// 90 and rows 20 to 80, rows 0 to 20 and 80 to 100 are written in full, and between them only
// columns 0 to 10 and 90 to 100.
void Surface::WritePendingFillAround(const RECT& covered)
{
    if (!pending_fill_)
        return;
    if (!owed_rows_.empty()) {  // rows owed in part are written whole
        WriteOwedFill();
        return;
    }
    pending_fill_ = false;
    const RECT& r = pending_rect_;
    // Clamping to the pending rectangle makes a disjoint area collapse: columns 120 to 150 against
    // a fill ending at 100 become 100 to 100. The test below then writes the whole fill.
    const RECT inner{std::clamp(covered.left, r.left, r.right), std::clamp(covered.top, r.top, r.bottom),
                     std::clamp(covered.right, r.left, r.right), std::clamp(covered.bottom, r.top, r.bottom)};
    if (inner.left >= inner.right || inner.top >= inner.bottom) {
        WriteFill(r, pending_color_);
        return;
    }
    WriteFill({r.left, r.top, r.right, inner.top}, pending_color_);                 // above
    WriteFill({r.left, inner.bottom, r.right, r.bottom}, pending_color_);           // below
    WriteFill({r.left, inner.top, inner.left, inner.bottom}, pending_color_);       // left
    WriteFill({inner.right, inner.top, r.right, inner.bottom}, pending_color_);     // right
}

// Treats a row as 32-bit pixels, so it fits the four-byte formats only. A right edge at or before
// the left one writes nothing, as std::fill needs an end that is not before its start.
void Surface::WriteFill(const RECT& rect, uint32_t color) const
{
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels_.data() + size_t(y) * size_t(pitch_));
        std::fill(row + rect.left, row + std::max(rect.left, rect.right), color);
    }
}

HRESULT Surface::UnlockRect()
{
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

// The device is passed on by copy, since the base and the level surface both need it and moving it
// into the base would leave the surface a null pointer. The level surface is not counted, so one
// texture never counts twice towards default_pool_resources.
Texture::Texture(std::shared_ptr<DeviceState> device, D3DPOOL pool, D3DFORMAT format, uint32_t width, uint32_t height)
    : Resource(device, pool), level0_(device, pool, format, width, height, false)
{
}

// Only level 0 exists, as CreateTexture insists on one level. The lock state and the version live
// in the level surface.
HRESULT Texture::LockRect(uint32_t level, D3DLOCKED_RECT* locked, uint32_t flags)
{
    return level == 0 ? level0_.LockRect(locked, flags) : D3DERR_INVALIDCALL;
}

HRESULT Texture::UnlockRect(uint32_t level)
{
    return level == 0 ? level0_.UnlockRect() : D3DERR_INVALIDCALL;
}

Buffer::Buffer(std::shared_ptr<DeviceState> device, D3DPOOL pool, uint32_t length)
    : Resource(std::move(device), pool), bytes_(length)
{
}

HRESULT Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t)
{
    // The size is compared with what is left after the offset, not added to it, so large values
    // cannot wrap around. In a buffer of 100 bytes, offset 60 allows sizes up to 40, and offset
    // 100 allows only 0.
    if (!data || locked_ || offset > bytes_.size() || size > bytes_.size() - offset)
        return D3DERR_INVALIDCALL;
    locked_ = true;
    *data = bytes_.data() + offset;
    return D3D_OK;
}

HRESULT Buffer::Unlock()
{
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

// The swap chain itself is a default-pool resource and its back buffer is left uncounted, so the
// chain must be released before Reset can succeed.
SwapChain::SwapChain(std::shared_ptr<DeviceState> device, const D3DPRESENT_PARAMETERS& parameters, uint32_t width,
                     uint32_t height)
    : Resource(device, D3DPOOL_DEFAULT),
      window_(parameters.hDeviceWindow),
      discard_(parameters.SwapEffect == D3DSWAPEFFECT_DISCARD),
      back_buffer_(std::make_shared<Surface>(device, D3DPOOL_DEFAULT, D3DFMT_X8R8G8B8, width, height, false))
{
}

HRESULT SwapChain::GetBackBuffer(uint32_t index, std::shared_ptr<Surface>* back_buffer)
{
    if (index != 0 || !back_buffer)
        return D3DERR_INVALIDCALL;
    *back_buffer = back_buffer_;
    return D3D_OK;
}

// A lost device is reported before anything else, also for a chain without a window; otherwise a
// missing window means success with nothing shown.
HRESULT SwapChain::Present()
{
    if (device_->lost)
        return D3DERR_DEVICELOST;
    if (!window_)
        return D3D_OK;
    const int width = int(back_buffer_->width()), height = int(back_buffer_->height());
    // The discard path hands over the storage itself, which works only when rows have no padding.
    // A width of 1280 gives 5120 bytes, already a multiple of 16; a width of 1281 gives 5124,
    // padded to 5136, and goes out through PresentFrame with its pitch.
    if (discard_ && back_buffer_->pitch() == width * 4) {
        std::vector<uint8_t>& rows = back_buffer_->storage();
        // PresentDiscardedFrame gets the vector by reference and may swap or empty it. The pitch
        // and height stay fixed, so row addressing depends on the old size being restored.
        const size_t size = rows.size();
        window_->PresentDiscardedFrame(rows, width, height);
        // Whatever came back, the surface keeps its size.
        if (rows.size() != size)
            rows.resize(size);
    } else {
        window_->PresentFrame({back_buffer_->data(), back_buffer_->pitch(), width, height});
    }
    return D3D_OK;
}

// ---- device ----

Device::Device(const AdapterProfile& profile, const D3DPRESENT_PARAMETERS&)
    : profile_(profile),
      state_(std::make_shared<DeviceState>()),
      stretch_cache_(std::make_unique<StretchCache>()),
      blend_tables_(std::make_unique<BlendTables>()),
      drawn_triangles_(std::make_unique<DrawnTriangles>())
{
}

Device::~Device() = default;

// A lost device is reported as ready to be reset, so the caller goes straight to Reset, which is
// where a further wait shows up as D3DERR_DEVICELOST.
HRESULT Device::TestCooperativeLevel() const
{
    return state_->lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// The order matters. A reset that is set to fail returns before any binding is touched. After that
// the device lets go of its own bindings, because it may be the last owner of a default-pool
// resource, and only then looks at the count. If the caller still holds one, the call fails with
// the bindings already gone and the device still lost, and it can be repeated after the release.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    if (!parameters)
        return D3DERR_INVALIDCALL;
    if (state_->failing_resets > 0) {
        --state_->failing_resets;
        return D3DERR_DEVICELOST;
    }
    // The device's own bindings go back to their defaults, as on the platform.
    render_target_.reset();
    texture_.reset();
    vertices_.reset();
    indices_.reset();
    declaration_.reset();
    if (state_->default_pool_resources > 0)
        return D3DERR_INVALIDCALL;
    state_->lost = false;
    return D3D_OK;
}

// Only a dimension given as zero is taken from the window: 0 by 600 with a client area of 800 by
// 500 gives 800 by 600. Without a window, or with a client area of zero as for a minimised one,
// the size becomes at least 1, so the back buffer is never empty. The format is fixed and written
// back to the caller's parameters.
HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, std::shared_ptr<SwapChain>* swap_chain)
{
    if (!parameters || !swap_chain)
        return D3DERR_INVALIDCALL;
    uint32_t width = parameters->BackBufferWidth;
    uint32_t height = parameters->BackBufferHeight;
    if ((width == 0 || height == 0) && parameters->hDeviceWindow) {
        int client_width = 0, client_height = 0;
        parameters->hDeviceWindow->GetClientSize(&client_width, &client_height);
        if (width == 0)
            width = uint32_t(std::max(client_width, 1));
        if (height == 0)
            height = uint32_t(std::max(client_height, 1));
    }
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    parameters->BackBufferFormat = D3DFMT_X8R8G8B8;
    *swap_chain = std::make_shared<SwapChain>(state_, *parameters, width, height);
    return D3D_OK;
}

HRESULT Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t, D3DFORMAT format,
                              D3DPOOL pool, std::shared_ptr<Texture>* texture)
{
    // Sizes and formats are held against the adapter profile, so a texture format that
    // CheckDeviceFormat denies is refused here too.
    if (!texture || width == 0 || height == 0 || levels != 1 || width > profile_.caps.MaxTextureWidth ||
        height > profile_.caps.MaxTextureHeight ||
        std::find(profile_.texture_formats.begin(), profile_.texture_formats.end(), format) ==
            profile_.texture_formats.end())
        return D3DERR_INVALIDCALL;
    *texture = std::make_shared<Texture>(state_, pool, format, width, height);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                            std::shared_ptr<Surface>* surface)
{
    // Plain surfaces are not bound by the profile's texture formats; each format the surface code
    // can store is accepted, up to a fixed side length.
    if (!surface || width == 0 || height == 0 || width > 16384 || height > 16384 || !IsKnownSurfaceFormat(format))
        return D3DERR_INVALIDCALL;
    *surface = std::make_shared<Surface>(state_, pool, format, width, height);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(uint32_t length, uint32_t, uint32_t, D3DPOOL pool,
                                   std::shared_ptr<VertexBuffer>* buffer)
{
    if (!buffer || length == 0)
        return D3DERR_INVALIDCALL;
    *buffer = std::make_shared<VertexBuffer>(state_, pool, length);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(uint32_t length, uint32_t, D3DFORMAT format, D3DPOOL pool,
                                  std::shared_ptr<IndexBuffer>* buffer)
{
    // DrawIndexedPrimitive reads the buffer as 16-bit indices, so no other index format may get
    // in.
    if (!buffer || length == 0 || format != D3DFMT_INDEX16)
        return D3DERR_INVALIDCALL;
    *buffer = std::make_shared<IndexBuffer>(state_, pool, length);
    return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, size_t count,
                                        std::shared_ptr<VertexDeclaration>* declaration)
{
    if (!elements || !declaration)
        return D3DERR_INVALIDCALL;
    VertexDeclaration result;
    // One bit per element found: position 1, colour 2, texture coordinates 4. DrawTriangle reads
    // all three from each vertex, so anything short of 7 is refused; position and colour alone
    // give 3. The order is free, and a repeated element overwrites the earlier offset.
    unsigned seen = 0;
    for (size_t i = 0; i < count; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        // The count must leave out the usual end marker, whose stream number is not 0.
        if (e.Stream != 0)
            return D3DERR_INVALIDCALL;
        if (e.Usage == D3DDECLUSAGE_POSITION && e.Type == D3DDECLTYPE_FLOAT3) {
            result.position_offset = e.Offset;
            seen |= 1;
        } else if (e.Usage == D3DDECLUSAGE_COLOR && e.Type == D3DDECLTYPE_D3DCOLOR) {
            result.color_offset = e.Offset;
            seen |= 2;
        } else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.Type == D3DDECLTYPE_FLOAT2) {
            result.texcoord_offset = e.Offset;
            seen |= 4;
        } else {
            return D3DERR_INVALIDCALL;
        }
    }
    if (seen != 7)
        return D3DERR_INVALIDCALL;
    *declaration = std::make_shared<VertexDeclaration>(result);
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(uint32_t index, std::shared_ptr<Surface> target)
{
    // The fill and drawing code writes four bytes per pixel, so other formats are kept out here.
    // Null is refused too, and the previous target stays bound.
    if (index != 0 || !target || target->format() != D3DFMT_X8R8G8B8)
        return D3DERR_INVALIDCALL;
    render_target_ = std::move(target);
    // A new target resets the viewport to its full size, so a caller that wants a smaller one must
    // call SetViewport afterwards.
    viewport_ = {0, 0, render_target_->width(), render_target_->height(), 0, 1};
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9& viewport)
{
    viewport_ = viewport;
    return D3D_OK;
}

// Projection is the only transform: DrawTriangle applies it directly to the vertex positions,
// which must therefore already be in view space.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix)
{
    if (state != D3DTS_PROJECTION)
        return D3DERR_INVALIDCALL;
    projection_ = matrix;
    return D3D_OK;
}

// A state not listed here is accepted without effect, so callers need not know which states the
// CPU device implements.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    switch (state) {
    case D3DRS_ALPHABLENDENABLE:
        alpha_blend_ = value != 0;
        break;
    case D3DRS_SRCBLEND:
        source_blend_ = D3DBLEND(value);
        break;
    case D3DRS_DESTBLEND:
        destination_blend_ = D3DBLEND(value);
        break;
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
        break;  // the CPU device always takes the vertex colour unlit
    }
    return D3D_OK;
}

HRESULT Device::SetTexture(uint32_t stage, std::shared_ptr<Texture> texture)
{
    if (stage != 0)
        return D3DERR_INVALIDCALL;
    texture_ = std::move(texture);
    return D3D_OK;
}

HRESULT Device::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE, uint32_t value)
{
    if (sampler != 0)
        return D3DERR_INVALIDCALL;
    // One filter serves minification and magnification, which the client always sets alike.
    filter_ = D3DTEXTUREFILTERTYPE(value);
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value)
{
    // The type is used as an index into stage_, so the bound check protects the array. Values are
    // stored unchecked and read by the pixel shader when a triangle is drawn.
    if (stage != 0 || size_t(type) >= stage_.size())
        return D3DERR_INVALIDCALL;
    stage_[type] = value;
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(std::shared_ptr<VertexDeclaration> declaration)
{
    declaration_ = std::move(declaration);
    return D3D_OK;
}

HRESULT Device::SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t, uint32_t stride)
{
    if (stream != 0)
        return D3DERR_INVALIDCALL;
    vertices_ = std::move(buffer);
    stride_ = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(std::shared_ptr<IndexBuffer> buffer)
{
    indices_ = std::move(buffer);
    return D3D_OK;
}

HRESULT Device::Clear(uint32_t color)
{
    if (!render_target_)
        return D3DERR_INVALIDCALL;
    // The viewport is clipped to the target: X 100 and width 800 on a target 640 wide clear
    // columns 100 to 640. A viewport wholly outside gives an empty rectangle, which DeferFill
    // ignores.
    const uint32_t x0 = std::min(viewport_.X, render_target_->width());
    const uint32_t y0 = std::min(viewport_.Y, render_target_->height());
    const uint32_t x1 = std::min(viewport_.X + viewport_.Width, render_target_->width());
    const uint32_t y1 = std::min(viewport_.Y + viewport_.Height, render_target_->height());
    // Written when the target is next touched; a video picture stretched over most of it leaves
    // only the borders to fill.
    render_target_->DeferFill({int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)}, color);
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    if (in_scene_)
        return D3DERR_INVALIDCALL;
    in_scene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!in_scene_)
        return D3DERR_INVALIDCALL;
    in_scene_ = false;
    return D3D_OK;
}

// Checks the state and the index range once, then resolves and draws the triangles one by one. An
// index out of range ends the call with an error, and the triangles before it stay drawn.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t base_vertex, uint32_t, uint32_t vertex_count,
                                     uint32_t start_index, uint32_t primitive_count)
{
    if (type != D3DPT_TRIANGLELIST || !in_scene_ || !render_target_ || !vertices_ || !indices_ || !declaration_ ||
        stride_ == 0)
        return D3DERR_INVALIDCALL;
    // The end of the index range in bytes, two per index: start 6 with 2 triangles needs (6 + 6) *
    // 2 = 24. It is worked out in 64 bits, so huge counts cannot wrap and pass the check.
    const uint64_t index_end = (uint64_t(start_index) + uint64_t(primitive_count) * 3u) * 2u;
    if (index_end > indices_->length() || base_vertex < 0)
        return D3DERR_INVALIDCALL;
    // Counts whole vertices only: 100 bytes at a stride of 24 hold 4, so vertex 4 is refused
    // although its first bytes exist.
    const uint64_t vertex_limit = vertices_->length() / stride_;
    const auto* index = reinterpret_cast<const uint16_t*>(indices_->data()) + start_index;
    ++draw_calls_;
    for (uint32_t t = 0; t < primitive_count; ++t, index += 3) {
        const uint8_t* corners[3];
        for (int k = 0; k < 3; ++k) {
            const uint64_t v = uint64_t(base_vertex) + index[k];
            // The raw index must stay below the count the caller declared, and the vertex after
            // adding base_vertex must lie in the buffer. Either check alone would let the other
            // kind of error through.
            if (index[k] >= vertex_count || v >= vertex_limit)
                return D3DERR_INVALIDCALL;
            corners[k] = vertices_->data() + v * stride_;
        }
        DrawTriangle(corners);
    }
    return D3D_OK;
}

// Places the corners on the target, then fills the triangle row by row with edge functions. Each
// row is reduced to one run of covered pixels, which takes the cheapest way that gives its colour:
// a plain blended span without a texture, table and vector runs for one colour over a texture, or
// pixel-by-pixel shading. Small textured triangles in one colour may be replayed from an earlier
// draw instead. Both windings are drawn.
void Device::DrawTriangle(const uint8_t* const vertices[3])
{
    struct Corner {
        float x, y;
        Rgba color;
        float u, v;
    } c[3];
    for (int k = 0; k < 3; ++k) {
        float p[3], uv[2];
        uint32_t argb;
        // Copied byte by byte because offsets and stride come from the caller and need not be
        // aligned for a float.
        std::memcpy(p, vertices[k] + declaration_->position_offset, sizeof p);
        std::memcpy(&argb, vertices[k] + declaration_->color_offset, sizeof argb);
        std::memcpy(uv, vertices[k] + declaration_->texcoord_offset, sizeof uv);
        const auto& m = projection_.m;
        // The position is a row vector multiplied from the left, so m[3] holds the translation. A
        // w of zero counts as 1 to avoid a division by zero.
        const float cx = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0];
        const float cy = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1];
        const float cw = p[0] * m[0][3] + p[1] * m[1][3] + p[2] * m[2][3] + m[3][3];
        const float w = cw != 0.0f ? cw : 1.0f;
        // Maps -1..1 to the viewport with y turned over, as clip space points up and rows run
        // down: in a viewport 800 wide at X 0, x = 0 lands on 400, and y = 1 lands on the top
        // edge. The w is not kept, so colours and texture coordinates are interpolated linearly on
        // the screen.
        c[k] = {float(viewport_.X) + (cx / w + 1.0f) * 0.5f * float(viewport_.Width),
                float(viewport_.Y) + (1.0f - cy / w) * 0.5f * float(viewport_.Height), pixel::FromArgb(argb), uv[0], uv[1]};
    }
    // Twice the signed area of a, b and the point. From (0,0) to (4,0), the point (0,3) gives 4 *
    // 3 - 0 = 12: with y running down, points to the right of the direction of travel are
    // positive.
    auto edge = [](const Corner& a, const Corner& b, float px, float py) {
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    };
    // A degenerate transform (a zero-sized viewport) leaves nothing to rasterise.
    for (const Corner& corner : c)
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y))
            return;
    float area = edge(c[0], c[1], c[2].x, c[2].y);
    if (area == 0.0f)
        return;
    // Swapping two corners turns the winding round, so that inside means positive for all three
    // edges from here on. The whole corner is swapped, colour and texture coordinates included.
    if (area < 0.0f) {
        std::swap(c[1], c[2]);
        area = -area;
    }
    // Top-left rule: a pixel centre exactly on an edge belongs to the triangle only when the edge
    // is a top edge (horizontal, interior below) or a left edge.
    bool top_left[3];
    // Edge k lies opposite corner k, so its function divided by the area is that corner's weight.
    for (int k = 0; k < 3; ++k) {
        const Corner& a = c[(k + 1) % 3];
        const Corner& b = c[(k + 2) % 3];
        const float dx = b.x - a.x, dy = b.y - a.y;
        // With the winding settled, an edge running right has the interior below and one running
        // up has it on its right. Two triangles that share an edge run along it in opposite
        // directions, so exactly one of them owns the pixels on it; without this a blended quad
        // would show its diagonal drawn twice or left out.
        top_left[k] = (dy == 0.0f && dx > 0.0f) || dy < 0.0f;
    }
    const int width = int(render_target_->width()), height = int(render_target_->height());
    const float min_x = std::min({c[0].x, c[1].x, c[2].x}), max_x = std::max({c[0].x, c[1].x, c[2].x});
    const float min_y = std::min({c[0].y, c[1].y, c[2].y}), max_y = std::max({c[0].y, c[1].y, c[2].y});
    // Pixel centres sit at integer coordinates; the viewport and the target clip (in floats first,
    // so far-away vertices never overflow the conversion).
    const float clip_right = float(std::min(int(viewport_.X + viewport_.Width), width) - 1);
    const float clip_bottom = float(std::min(int(viewport_.Y + viewport_.Height), height) - 1);
    // The first centre at or after the left edge: a triangle from 2.3 to 7.9 covers columns 3 to
    // 7. One beyond the right clip starts at clip_right + 1, after x1, and one left of the target
    // gets an x1 of -1, so in both cases the loops find nothing to do.
    const int x0 = int(std::ceil(std::clamp(min_x, float(viewport_.X), std::max(clip_right, 0.0f) + 1.0f)));
    const int x1 = int(std::floor(std::clamp(max_x, -1.0f, clip_right)));
    const int y0 = int(std::ceil(std::clamp(min_y, float(viewport_.Y), std::max(clip_bottom, 0.0f) + 1.0f)));
    const int y1 = int(std::floor(std::clamp(max_y, -1.0f, clip_bottom)));
    const Surface* texture = texture_ ? &texture_->level0() : nullptr;
    const float inverse_area = 1.0f / area;
    // Each edge function is linear along a row: w(x) = row_start + step * x.
    float step[3];
    // One pixel to the right changes an edge function by -(b.y - a.y). A positive step means the
    // interior lies to the right of the edge, a negative one to the left.
    for (int k = 0; k < 3; ++k)
        step[k] = -(c[(k + 2) % 3].y - c[(k + 1) % 3].y);
    const bool flat = c[0].color.r == c[1].color.r && c[0].color.r == c[2].color.r &&
                      c[0].color.g == c[1].color.g && c[0].color.g == c[2].color.g &&
                      c[0].color.b == c[1].color.b && c[0].color.b == c[2].color.b &&
                      c[0].color.a == c[1].color.a && c[0].color.a == c[2].color.a;
    const pixel::PixelShader shade{{stage_}, texture ? pixel::TexelSource::Of(*texture) : pixel::TexelSource{},
                                   filter_};
    const pixel::PixelBlender blend{alpha_blend_, source_blend_, destination_blend_};
    float row_start[3];
    // The barycentric weights of a pixel centre of the row; they interpolate the vertex colour
    // and the texture coordinates.
    struct Weights {
        float b0, b1, b2;
    };
    // Reads row_start at the time of the call, so it is valid only after the row loop has set it.
    // The third weight comes from the other two, which keeps their sum at 1.
    auto weights = [&](int x) {
        const float b0 = (row_start[0] + step[0] * float(x)) * inverse_area;
        const float b1 = (row_start[1] + step[1] * float(x)) * inverse_area;
        return Weights{b0, b1, 1.0f - b0 - b1};
    };
    auto lerp = [](const Weights& b, float a0, float a1, float a2) { return a0 * b.b0 + a1 * b.b1 + a2 * b.b2; };
    // The per-pixel rules.
    auto shade_pixel = [&](int x, uint8_t* pixel) {
        const Weights b = weights(x);
        const Rgba diffuse = flat ? c[0].color
                                  : Rgba{lerp(b, c[0].color.r, c[1].color.r, c[2].color.r),
                                         lerp(b, c[0].color.g, c[1].color.g, c[2].color.g),
                                         lerp(b, c[0].color.b, c[1].color.b, c[2].color.b),
                                         lerp(b, c[0].color.a, c[1].color.a, c[2].color.a)};
        // Without a texture the stage shows the vertex colour alone.
        const Rgba out = texture ? shade(diffuse, lerp(b, c[0].u, c[1].u, c[2].u), lerp(b, c[0].v, c[1].v, c[2].v))
                                 : diffuse;
        blend(out, pixel);
    };
    // A small textured triangle in one colour drawn again over the same pixels is replayed.
    const bool kept = uniform_texel_spans_ && texture && flat && x0 <= x1 && y0 <= y1 &&
                      int64_t(x1 - x0 + 1) * int64_t(y1 - y0 + 1) <= DrawnTriangles::kLargestBox;
    // Whatever can change the result must be part of the key: a new render or sampler setting that
    // affects pixels has to be added, or an old result would be replayed in its place. The
    // texture's address alone is not enough, since a lock changes the texels behind it; the
    // version covers that.
    if (kept) {
        const uint64_t texture_version = texture->version();
        const uint32_t states[] = {texture->format(), texture->width(), texture->height(), filter_, alpha_blend_,
                                   source_blend_, destination_blend_, viewport_.X, viewport_.Y, viewport_.Width,
                                   viewport_.Height, render_target_->width(), render_target_->height()};
        DrawnTriangles::Key key;
        // Guards the copies below, which write into the key with no check of their own. A longer
        // state list needs a larger key.
        static_assert(sizeof c + sizeof texture + sizeof texture_version + sizeof states + sizeof stage_ <=
                      sizeof key.words);
        auto* word = reinterpret_cast<uint8_t*>(key.words.data());
        auto put = [&](const void* value, size_t bytes) {
            std::memcpy(word, value, bytes);
            word += bytes;
        };
        put(c, sizeof c);  // the corners as placed: positions, colours, texture coordinates
        put(&texture, sizeof texture);
        put(&texture_version, sizeof texture_version);
        put(states, sizeof states);
        put(stage_.data(), sizeof stage_);
        const DrawnTriangles::Box box{x0, y0, x1, y1};
        // A successful replay has already produced the pixels, so rasterising is skipped.
        if (drawn_triangles_->Replay(key, box, *render_target_))
            return;
        // Opens a recording that After closes at the end of the function. There is no return
        // between the two, and an early exit added there would have to call After as well.
        drawn_triangles_->Before(key, box, *render_target_);
    }
    // A textured triangle in one colour (the GUI's sprites and glyphs) writes the runs over
    // texels of one value from tables and shades the other pixels four channels at a time.
    std::optional<UniformTexelSpans> uniform_spans;
    UniformTexelSpans::ShadeRun shade_run;
    if (uniform_texel_spans_ && texture && flat) {
        const UniformTexelSpans::Corners corners{{c[0].x, c[1].x, c[2].x}, {c[0].y, c[1].y, c[2].y},
                                                 {c[0].u, c[1].u, c[2].u}, {c[0].v, c[1].v, c[2].v}};
        // Trimmed before the spans are set up with the tables, not while the triangle is using
        // them.
        blend_tables_->Trim();
        uniform_spans.emplace(shade, c[0].color, blend, *blend_tables_, corners, x0, x1, y0, y1);
        if (pixel::VectorPixelShader::available) {
            // The shader is built once per triangle and stored in the lambda. The rest is captured
            // by reference, so row_start is that of the current row at each call, and the lambda
            // must not outlive this function.
            shade_run = [&, vector_shade = pixel::VectorPixelShader(shade, c[0].color, blend)](int first, int last,
                                                                                              uint8_t* row) {
                const float us[3] = {c[0].u, c[1].u, c[2].u}, vs[3] = {c[0].v, c[1].v, c[2].v};
                int x = first;
                // Fours as long as a full group fits, then single pixels: first 5 and last 14 give
                // groups at 5 and 9, then 13 and 14 alone. A group never writes past last, which
                // matters because neighbouring pixels may belong to another triangle.
                for (; x + 3 <= last; x += 4)
                    vector_shade.ShadeFour(row_start, step, inverse_area, us, vs, x, row + size_t(x) * 4);
                for (; x <= last; ++x) {
                    const Weights b = weights(x);
                    vector_shade(lerp(b, us[0], us[1], us[2]), lerp(b, vs[0], vs[1], vs[2]), row + size_t(x) * 4);
                }
            };
        } else {
            // Without vector support the same runs go through the general per-pixel rules.
            shade_run = [&](int first, int last, uint8_t* row) {
                for (int x = first; x <= last; ++x)
                    shade_pixel(x, row + size_t(x) * 4);
            };
        }
    }
    // A triangle that covers its pixels with one opaque colour owes them no clear first.
    const bool overwrites = uniform_spans && uniform_spans->OverwritesEveryPixel();
    for (int y = y0; y <= y1; ++y) {
        // Worked out afresh from the corners for every row, so rounding errors do not add up down
        // the triangle.
        for (int k = 0; k < 3; ++k)
            row_start[k] = edge(c[(k + 1) % 3], c[(k + 2) % 3], 0.0f, float(y));
        // The exact coverage test: strictly inside, or on an edge this triangle owns.
        auto inside = [&](int x) {
            for (int k = 0; k < 3; ++k) {
                const float w = row_start[k] + step[k] * float(x);
                if (!(w > 0.0f || (w == 0.0f && top_left[k])))
                    return false;
            }
            return true;
        };
        // The covered span of the row: estimated from where each edge crosses it, then settled
        // by the exact test at its ends, so ties follow the fill rule.
        float low = float(x0), high = float(x1);
        // Solves row_start + step * x = 0 for each edge: -12 with step 3 crosses at 4, so the run
        // cannot start before column 4. A horizontal edge has step 0 and gives no limit; the exact
        // test decides about it.
        for (int k = 0; k < 3; ++k) {
            if (step[k] > 0.0f)
                low = std::max(low, -row_start[k] / step[k]);
            else if (step[k] < 0.0f)
                high = std::min(high, -row_start[k] / step[k]);
        }
        // One pixel of slack is left for rounding in the division. The test also keeps both ends
        // near the box, so the conversions to int below cannot overflow.
        if (low > high + 1.0f)
            continue;
        // Widened by a pixel on each side: low 4 and high 9.5 give 3 to 10. The loops below trim
        // the ends again, and as a triangle is convex, everything between two covered pixels is
        // covered as well.
        int first = std::max(x0, int(std::ceil(low)) - 1), last = std::min(x1, int(std::floor(high)) + 1);
        while (first <= last && !inside(first))
            ++first;
        while (last >= first && !inside(last))
            --last;
        if (first > last)
            continue;
        // Only a triangle that replaces each covered pixel may take its run off the deferred
        // clear. Others may blend with the target or leave a pixel as it is, so they need the
        // cleared colour in place.
        uint8_t* row = overwrites ? render_target_->RowToOverwrite(y, first, last)
                                  : render_target_->data() + size_t(y) * size_t(render_target_->pitch());
        uint8_t* pixel = row + size_t(first) * 4;
        // One colour without a texture needs no shading, so the run is blended in one go.
        if (flat && !texture) {
            blend.Span(c[0].color, pixel, last - first + 1);
            continue;
        }
        if (uniform_spans) {
            uniform_spans->Shade(y, first, last, row, shade_run);
            continue;
        }
        for (int x = first; x <= last; ++x, pixel += 4)
            shade_pixel(x, pixel);
    }
    if (kept)
        drawn_triangles_->After(*render_target_);
}

// Scaling YUV pictures runs in YUV at the destination size before one conversion to RGB, which
// costs a fraction of scaling and converting in one pass.
struct Device::StretchCache {
    // Scaling and converting use different parameters, and a CachedScaler remembers only one set.
    // A single one for both steps would be rebuilt twice in every stretch.
    CachedScaler scale;
    CachedScaler convert;
    std::vector<uint8_t> scaled;       // planar 4:2:0 at the destination size
    std::vector<uint8_t> padded_rows;  // the converted rows of a destination of an odd width

    // The planes of the scaled picture, with rows padded as device rows are: libswscale writes
    // whole blocks of pixels.
    SurfacePlanes ScaledPlanes(int width, int height)
    {
        // A width of 100 gives rows of 112 bytes and chroma rows of 50 rounded up to 64. Odd sizes
        // round the chroma up, so the last column and row have their own samples.
        const size_t pitch = AlignedRow(size_t(width));
        const size_t chroma_pitch = AlignedRow(size_t(width + 1) / 2);
        const size_t luma_size = pitch * size_t(height), chroma_size = chroma_pitch * size_t((height + 1) / 2);
        // Resizing may move the memory, so the returned pointers hold only until the next call.
        // StretchRect uses them at once, under its lock.
        scaled.resize(luma_size + 2 * chroma_size);
        SurfacePlanes planes;
        planes.planes[0] = scaled.data();
        planes.planes[1] = scaled.data() + luma_size;
        planes.planes[2] = scaled.data() + luma_size + chroma_size;
        planes.pitches[0] = int(pitch);
        planes.pitches[1] = planes.pitches[2] = int(chroma_pitch);
        return planes;
    }
};

// Copies, scales and converts a rectangle into an X8R8G8B8 surface. YUV at a changed size is
// scaled first and converted second; everything else takes one pass. All checks and both contexts
// come before the first write, so a failed call leaves the destination and its deferred clear as
// they were. The lock is held to the end, because the contexts and buffers in the cache are shared
// between calls.
HRESULT Device::StretchRect(Surface* source, const RECT* source_rect, Surface* destination,
                            const RECT* destination_rect, D3DTEXTUREFILTERTYPE filter)
{
    if (!source || !destination)
        return D3DERR_INVALIDCALL;
    const RECT whole_source{0, 0, int32_t(source->width()), int32_t(source->height())};
    const RECT whole_destination{0, 0, int32_t(destination->width()), int32_t(destination->height())};
    const RECT s = source_rect ? *source_rect : whole_source;
    const RECT d = destination_rect ? *destination_rect : whole_destination;
    // Empty rectangles are refused. The signs are checked first, so right and bottom are positive
    // when they are cast to unsigned.
    auto valid = [](const RECT& r, const Surface& surface) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               uint32_t(r.right) <= surface.width() && uint32_t(r.bottom) <= surface.height();
    };
    const AVPixelFormat from = SwscaleFormat(source->format());
    const AVPixelFormat to = SwscaleFormat(destination->format());
    const bool yuv = IsYuv(source->format());
    // A YUV rectangle must start on a whole chroma sample: an even column always, an even row only
    // for the planar formats, since YUY2 carries chroma in every row.
    if (!valid(s, *source) || !valid(d, *destination) || from == AV_PIX_FMT_NONE || to != AV_PIX_FMT_BGR0 ||
        (yuv && (s.left % 2 != 0 || (IsPlanar(source->format()) && s.top % 2 != 0))) ||
        std::find(profile_.stretch_sources.begin(), profile_.stretch_sources.end(), source->format()) ==
            profile_.stretch_sources.end())
        return D3DERR_INVALIDCALL;

    const int source_width = s.right - s.left, source_height = s.bottom - s.top;
    const int width = d.right - d.left, height = d.bottom - d.top;
    // Any filter other than linear means nearest pixel.
    const int flags = filter == D3DTEXF_LINEAR ? SWS_FAST_BILINEAR : SWS_POINT;
    std::lock_guard<std::mutex> lock(stretch_lock_);
    StretchCache& cache = *stretch_cache_;
    const bool scale_in_yuv = yuv && (width != source_width || height != source_height);
    SwsContext* const scale = scale_in_yuv ? cache.scale.get(source_width, source_height, from, width, height,
                                                             AV_PIX_FMT_YUV420P, flags)
                                           : nullptr;
    // After scaling, the second step keeps the size, so point sampling is enough there. In the
    // single pass the same context also scales and uses the caller's filter.
    SwsContext* const convert = scale_in_yuv ? cache.convert.get(width, height, AV_PIX_FMT_YUV420P, width, height,
                                                                 to, SWS_POINT)
                                             : cache.convert.get(source_width, source_height, from, width, height,
                                                                 to, flags);
    if (!convert || (scale_in_yuv && !scale))
        return E_OUTOFMEMORY;
    const SurfacePlanes in = PlanesAt(*source, s.left, s.top);
    // What the stretch covers is written below; only the rest of a deferred clear is filled.
    destination->WritePendingFillAround(d);
    // The deferred clear has been settled before this point, so it cannot land on top of the new
    // picture later.
    SurfacePlanes out = PlanesAt(*destination, d.left, d.top);
    // libswscale writes rows in whole blocks of pixels, past the end of a row whose width is not
    // a whole number of blocks: into the pixels beside the destination rectangle, or past the
    // surface's last row. Such a destination is converted into padded rows and copied.
    const bool through_padded_rows = width % kSwscaleBlockPixels != 0;
    SurfacePlanes converted = out;
    if (through_padded_rows) {
        // Rows are padded to whole blocks of 16 four-byte pixels: a width of 100 needs 400 bytes
        // and gets 448, which is 112 pixels.
        converted.pitches[0] = int(AlignedRow(size_t(width) * 4, kSwscaleBlockPixels * 4));
        cache.padded_rows.resize(size_t(converted.pitches[0]) * size_t(height));
        converted.planes[0] = cache.padded_rows.data();
    }
    if (scale_in_yuv) {
        const SurfacePlanes scaled = cache.ScaledPlanes(width, height);
        sws_scale(scale, in.planes, in.pitches, 0, source_height, scaled.planes, scaled.pitches);
        sws_scale(convert, scaled.planes, scaled.pitches, 0, height, converted.planes, converted.pitches);
    } else {
        sws_scale(convert, in.planes, in.pitches, 0, source_height, converted.planes, converted.pitches);
    }
    // Only the real width is copied, so the extra pixels of the last block stay in the buffer.
    if (through_padded_rows)
        for (int y = 0; y < height; ++y)
            std::memcpy(out.planes[0] + size_t(y) * size_t(out.pitches[0]),
                        converted.planes[0] + size_t(y) * size_t(converted.pitches[0]), size_t(width) * 4);
    return D3D_OK;
}

HRESULT Device::ColorFill(Surface* surface, const RECT* rect, uint32_t color)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    const RECT r = rect ? *rect : RECT{0, 0, int32_t(surface->width()), int32_t(surface->height())};
    // Unlike StretchRect, an empty rectangle is allowed and fills nothing when its edges are even.
    if (r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom || uint32_t(r.right) > surface->width() ||
        uint32_t(r.bottom) > surface->height())
        return D3DERR_INVALIDCALL;
    // YUV surfaces take the colour as A, Y, U, V bytes from the most significant.
    const uint8_t y_value = uint8_t(color >> 16), u_value = uint8_t(color >> 8), v_value = uint8_t(color);
    const size_t pitch = size_t(surface->pitch());
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = surface->data() + size_t(y) * pitch;
        for (int x = r.left; x < r.right; ++x) {
            switch (surface->format()) {
            case D3DFMT_YUY2:
                row[x * 2] = y_value;
                // YUY2 stores Y, U, Y, V for two pixels, so an even column carries U and an odd
                // one V: pixel 3 writes bytes 6 and 7 as Y and V.
                row[x * 2 + 1] = (x % 2 == 0) ? u_value : v_value;
                break;
            case D3DFMT_NV12:
            case D3DFMT_YV12:
                // Luma only; the chroma planes have half the size and are filled in a pass of
                // their own below.
                row[x] = y_value;
                break;
            case D3DFMT_A8:
                row[x] = uint8_t(color >> 24);
                break;
            default:
                std::memcpy(row + size_t(x) * 4, &color, 4);
            }
        }
    }
    if (!IsPlanar(surface->format()))
        return D3D_OK;
    const SurfacePlanes planes =
        GetSurfacePlanes(surface->data(), surface->pitch(), surface->format(), surface->height());
    // The chroma area is rounded outwards, so each touched pixel gets its colour: rows 1 to 4 (end
    // excluded) touch chroma rows 0 and 1. At an odd edge the shared sample also tints the pixel
    // just outside.
    for (int y = r.top / 2; y < (r.bottom + 1) / 2; ++y) {
        for (int x = r.left / 2; x < (r.right + 1) / 2; ++x) {
            if (surface->format() == D3DFMT_NV12) {
                uint8_t* row = planes.planes[1] + size_t(y) * size_t(planes.pitches[1]);
                row[x * 2] = u_value;
                row[x * 2 + 1] = v_value;
            } else if (surface->format() == D3DFMT_YV12) {
                planes.planes[1][size_t(y) * size_t(planes.pitches[1]) + size_t(x)] = u_value;
                planes.planes[2][size_t(y) * size_t(planes.pitches[2]) + size_t(x)] = v_value;
            }
        }
    }
    return D3D_OK;
}

// ---- Direct3D object ----

HRESULT Direct3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE, D3DCAPS9* caps) const
{
    if (adapter >= profile_.adapter_count || !caps)
        return D3DERR_INVALIDCALL;
    *caps = profile_.caps;
    return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, uint32_t, D3DFORMAT format) const
{
    if (adapter >= profile_.adapter_count)
        return D3DERR_INVALIDCALL;
    const auto& formats = profile_.texture_formats;
    // The same list CreateTexture checks, so a format reported as available can be created.
    return std::find(formats.begin(), formats.end(), format) != formats.end() ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceFormatConversion(uint32_t adapter, D3DDEVTYPE, D3DFORMAT source,
                                               D3DFORMAT target) const
{
    if (adapter >= profile_.adapter_count)
        return D3DERR_INVALIDCALL;
    const auto& sources = profile_.stretch_sources;
    // Matches the rule in StretchRect, which reads the profile's sources and writes only X8R8G8B8.
    // A change to one needs the same change in the other.
    return target == D3DFMT_X8R8G8B8 && std::find(sources.begin(), sources.end(), source) != sources.end()
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE, PresentTarget*, uint32_t behaviour,
                                D3DPRESENT_PARAMETERS* parameters, std::shared_ptr<Device>* device)
{
    if (adapter >= profile_.adapter_count || !parameters || !device)
        return D3DERR_INVALIDCALL;
    // Lets a profile stand for an adapter that cannot create a hardware device. Only the hardware
    // flag is refused, so the caller can still ask for software vertex processing.
    if ((behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING) && profile_.hardware_device_fails)
        return D3DERR_NOTAVAILABLE;
    *device = std::make_shared<Device>(profile_, *parameters);
    return D3D_OK;
}

std::unique_ptr<Direct3D9> Direct3DCreate9(uint32_t sdk_version, const AdapterProfile& profile)
{
    // A caller built against another SDK version gets null, so the result must be checked before
    // use.
    if (sdk_version != D3D_SDK_VERSION)
        return nullptr;
    return std::make_unique<Direct3D9>(profile);
}

}  // namespace d3d9
