/*
 * Fills Direct3D 9 textures from pixel buffers and manages the vertex and index buffers that quads
 * are drawn from. A load picks a texture format the device supports together with the row copy
 * that suits it, then writes the rows into a locked texture; binding later sets the colour stages
 * to match that format. The vertex buffer has to be created before it can be locked or bound, and
 * a successful lock is closed by an unlock. Failed creations and locks are passed to the context
 * through CheckNeedReset.
 */
#include "client/video/rendering/surface_directx.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "client/video/rendering/graphics_context_directx.h"
#include "logger/logger.h"

using namespace d3d9;

namespace {

// How the pixels of a colour-space format reach a texture.
enum class PixelCopy { bytes, swap_red_blue, alpha_to_white };

// The defaults mean that no usable format was found; LoadFromBuffer then leaves the surface
// without a texture.
struct TextureChoice {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    PixelCopy copy = PixelCopy::bytes;
};

// Tries the format with the source's own byte order first and falls back to one that needs
// converting. In memory A8B8G8R8 is R, G, B, A and A8R8G8B8 is B, G, R, A, so RGBA pixels fit the
// first as they are and need red and blue swapped for the second. If nothing fits, the default
// choice is returned; an unknown colour space throws.
TextureChoice ChooseTextureFormat(int format, const std::vector<D3DFORMAT>& supported)
{
    auto has = [&](D3DFORMAT f) { return std::find(supported.begin(), supported.end(), f) != supported.end(); };
    switch (format) {
    case CSF_RGBA:
        if (has(D3DFMT_A8B8G8R8))
            return {D3DFMT_A8B8G8R8, PixelCopy::bytes};
        if (has(D3DFMT_A8R8G8B8))
            return {D3DFMT_A8R8G8B8, PixelCopy::swap_red_blue};
        KR_LOG(KR_LOG_ERROR, "No supported texture format found for CSF_RGBA!");
        return {};
    case CSF_BGRA:
        if (has(D3DFMT_A8R8G8B8))
            return {D3DFMT_A8R8G8B8, PixelCopy::bytes};
        if (has(D3DFMT_A8B8G8R8))
            return {D3DFMT_A8B8G8R8, PixelCopy::swap_red_blue};
        KR_LOG(KR_LOG_ERROR, "No supported texture format found for CSF_BGRA!");
        return {};
    case CSF_A8:
        if (has(D3DFMT_A8))
            return {D3DFMT_A8, PixelCopy::bytes};
        // Bind multiplies this white by the vertex colour, which gives the same picture as a real
        // alpha texture. Red and blue are both 255, so the channel order of the fallback does not
        // matter.
        if (has(D3DFMT_A8R8G8B8))
            return {D3DFMT_A8R8G8B8, PixelCopy::alpha_to_white};
        if (has(D3DFMT_A8B8G8R8))
            return {D3DFMT_A8B8G8R8, PixelCopy::alpha_to_white};
        KR_LOG(KR_LOG_ERROR, "No supported texture format found for CSF_A8!");
        return {};
    default:
        KR_LOG(KR_LOG_ERROR, "Invalid colorspace format: %d", format);
        throw std::logic_error("Invalid colorspace format");
    }
}

// The source has four bytes per pixel, except for alpha_to_white, which reads one: alpha 0x80
// becomes 0x80ffffff. Rows for an A8 texture must not come here, since the plain copy takes width
// * 4 bytes.
void CopyRow(const uint8_t* source, uint8_t* target, int width, PixelCopy copy)
{
    switch (copy) {
    case PixelCopy::bytes:
        std::memcpy(target, source, size_t(width) * 4);
        break;
    case PixelCopy::swap_red_blue:
        // b3 << 24 | b0 << 16 | b1 << 8 | b2: the first and third byte change places.
        for (int x = 0; x < width; ++x, source += 4, target += 4) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            target[3] = source[3];
        }
        break;
    case PixelCopy::alpha_to_white:
        for (int x = 0; x < width; ++x, target += 4) {
            const uint32_t pixel = uint32_t(source[x]) << 24 | 0x00ffffffu;
            std::memcpy(target, &pixel, 4);
        }
        break;
    }
}

}  // namespace

SurfaceDirectX::SurfaceDirectX(GraphicsContextDirectX* owner) : AbstractSurface(owner), context_(owner) {}

SurfaceDirectX::~SurfaceDirectX()
{
    // Runs before the members are destroyed, so texture_ is still alive during the call. The
    // context must outlive its surfaces.
    context_->DrawPendingOf(this);
}

void SurfaceDirectX::LoadFromBuffer(const uint8_t* pixels, int width, int height, int format)
{
    Device* device = context_->device();
    if (!device)
        return;
    // Without a device the old texture stays; from here on a failure leaves the surface with none,
    // and Bind then does nothing.
    texture_.reset();
    const TextureChoice choice = ChooseTextureFormat(format, context_->supported_texture_formats());
    if (choice.format == D3DFMT_UNKNOWN)
        return;
    if (!pixels || width <= 0 || height <= 0) {
        KR_LOG(KR_LOG_ERROR, "Surface pixels of %d x %d refused", width, height);
        return;
    }
    std::shared_ptr<Texture> texture;
    if (FAILED(device->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, choice.format, D3DPOOL_MANAGED,
                                     &texture))) {
        context_->CheckNeedReset("Failed to create DirectX texture");
        return;
    }
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, 0))) {
        context_->CheckNeedReset("Failed to lock DirectX texture");
        return;
    }
    width_ = uint32_t(width);
    height_ = uint32_t(height);
    // Source rows are tightly packed: 10 pixels take 40 bytes, or 10 for CSF_A8. The locked pitch
    // may be larger, so row starts are computed separately for each side.
    const size_t source_pitch = size_t(width) * (format == CSF_A8 ? 1 : 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = pixels + size_t(y) * source_pitch;
        uint8_t* target = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
        if (choice.format == D3DFMT_A8)
            std::memcpy(target, source, size_t(width));
        else
            CopyRow(source, target, width, choice.copy);
    }
    texture->UnlockRect(0);
    texture_ = std::move(texture);
    texture_format_ = choice.format;
}

void SurfaceDirectX::Bind()
{
    Device* device = context_->device();
    if (!texture_ || !device)
        return;
    device->SetTexture(0, texture_);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, context_->stretch_filter());
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, context_->stretch_filter());
    if (texture_format_ == D3DFMT_A8) {
        // An alpha-only texture has no colour of its own: the glyphs take the vertex colour.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    } else {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }
    // Shared by both cases: an A8 texel of 128 under an opaque vertex comes out about half
    // transparent.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// Leaves all three objects or none: a later step that fails releases the earlier ones, so Bind and
// Lock find null pointers and refuse.
bool VertexBufferDirectX::Create(uint32_t max_vertices, uint32_t max_indices)
{
    Device* device = context_->device();
    if (!device)
        return false;
    // Must add up to kStride: position in bytes 0 to 11, colour in 12 to 15, texture coordinates
    // in 16 to 23.
    static const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD},
    };
    if (FAILED(device->CreateVertexDeclaration(elements, 3, &declaration_))) {
        context_->CheckNeedReset("Failed to create vertex declaration object");
        return false;
    }
    if (FAILED(device->CreateVertexBuffer(kStride * max_vertices, 0, 0, D3DPOOL_MANAGED, &vertices_))) {
        Release();
        context_->CheckNeedReset("Failed to create vertex buffer object");
        return false;
    }
    if (FAILED(device->CreateIndexBuffer(2 * max_indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices_))) {
        Release();
        context_->CheckNeedReset("Failed to create index buffer object");
        return false;
    }
    return true;
}

void VertexBufferDirectX::Release()
{
    declaration_.reset();
    vertices_.reset();
    indices_.reset();
}

void VertexBufferDirectX::Bind()
{
    Device* device = context_->device();
    if (!device || !declaration_ || !vertices_ || !indices_)
        return;
    device->SetVertexDeclaration(declaration_);
    device->SetStreamSource(0, vertices_, 0, kStride);
    device->SetIndices(indices_);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_COLORVERTEX, 1);
}

// Locks the whole of both buffers or neither, and writes the output pointers only on success. Call
// Unlock only after a true result: it checks that the buffers exist, not that they are locked.
bool VertexBufferDirectX::Lock(GraphicsVertex** vertices, uint16_t** indices)
{
    if (!vertices_ || !indices_)
        return false;
    void* vertex_memory = nullptr;
    if (FAILED(vertices_->Lock(0, 0, &vertex_memory, 0))) {
        context_->CheckNeedReset("Failed to lock vertex buffer object");
        return false;
    }
    void* index_memory = nullptr;
    if (FAILED(indices_->Lock(0, 0, &index_memory, 0))) {
        vertices_->Unlock();
        context_->CheckNeedReset("Failed to lock index buffer object");
        return false;
    }
    *vertices = static_cast<GraphicsVertex*>(vertex_memory);
    *indices = static_cast<uint16_t*>(index_memory);
    return true;
}

void VertexBufferDirectX::Unlock()
{
    if (vertices_ && indices_) {
        vertices_->Unlock();
        indices_->Unlock();
    }
}
