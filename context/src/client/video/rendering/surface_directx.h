/*
 * Declares the texture-backed surface and the paired vertex and index buffers; both reach the
 * device through the context that owns them, so that context has to outlive them.
 */
#pragma once
// Surfaces and the draw cache on the Direct3D 9 device. Player thread only.

#include <memory>

#include "d3d9/d3d9.h"
#include "client/video/rendering/abstract_surface.h"
#include "client/video/rendering/abstract_vertex_buffer.h"

class GraphicsContextDirectX;

class SurfaceDirectX : public AbstractSurface {
public:
    explicit SurfaceDirectX(GraphicsContextDirectX* owner);
    ~SurfaceDirectX() override;

    void LoadFromBuffer(const uint8_t* pixels, int width, int height, int format) override;
    void Bind() override;

    d3d9::D3DFORMAT texture_format() const { return texture_format_; }

private:
    GraphicsContextDirectX* context_;
    // Null until a load succeeds, and again after one that fails past the device check.
    std::shared_ptr<d3d9::Texture> texture_;
    // Describes texture_ only while that is set; a failed load leaves the previous value here.
    d3d9::D3DFORMAT texture_format_ = d3d9::D3DFMT_UNKNOWN;
};

class VertexBufferDirectX : public AbstractVertexBuffer {
public:
    // Bytes per vertex: 12 for the position, 4 for the colour, 8 for the texture coordinates.
    static constexpr uint32_t kStride = 24;

    explicit VertexBufferDirectX(GraphicsContextDirectX* owner) : context_(owner) {}

    bool Create(uint32_t max_vertices, uint32_t max_indices) override;
    void Bind() override;
    bool Lock(GraphicsVertex** vertices, uint16_t** indices) override;
    void Unlock() override;

private:
    void Release();

    GraphicsContextDirectX* context_;
    std::shared_ptr<d3d9::VertexDeclaration> declaration_;
    std::shared_ptr<d3d9::VertexBuffer> vertices_;
    std::shared_ptr<d3d9::IndexBuffer> indices_;
};
