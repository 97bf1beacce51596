/*
 * Lets the inherited drawing calls fill a vertex buffer kept in ordinary vectors; a flush then
 * reaches DrawIndexed, which copies the batch's slice of that buffer into draws. Surfaces and
 * context share one bound-surface pointer: Bind sets it, UnbindTexture clears it, and DrawIndexed
 * reads it to name the surface of the batch. CreateVertexBuffer has to run before the first draw,
 * since buffer_ is null until then.
 */
#pragma once
// A graphics context whose device operations are recorded: every draw with the surface bound
// and the vertices it drew. Player thread only, like the real one.

#include <vector>

#include "client/video/rendering/abstract_graphics_context.h"
#include "client/video/rendering/abstract_surface.h"
#include "client/video/rendering/abstract_vertex_buffer.h"

// Has a size but no pixels. It must not be bound once its context is gone, because Bind writes
// into a field of that context.
class RecordingSurface : public AbstractSurface {
public:
    RecordingSurface(AbstractGraphicsContext* owner, const AbstractSurface** bound, uint32_t width = 0,
                     uint32_t height = 0)
        : AbstractSurface(owner), bound_(bound)
    {
        width_ = width;
        height_ = height;
    }
    void LoadFromBuffer(const uint8_t*, int width, int height, int) override
    {
        // The pixels are dropped, but the size matters: texture coordinates are fractions of it.
        width_ = uint32_t(width);
        height_ = uint32_t(height);
    }
    void Bind() override { *bound_ = this; }

private:
    const AbstractSurface** bound_;
};

// The vectors are copies, so a record stays valid after the cache is refilled for later batches.
struct RecordedDraw {
    const AbstractSurface* surface;  // null for untextured runs
    uint32_t first_index, index_count, vertex_count, first_vertex;
    std::vector<GraphicsVertex> vertices;  // of the batch, in order
    std::vector<uint16_t> indices;
};

class RecordingGraphicsContext : public AbstractGraphicsContext {
public:
    RecordingGraphicsContext() : AbstractGraphicsContext(nullptr, nullptr) {}

    bool BeginFrame(bool) override { return true; }
    // Flushes first, so that quads still in the cache are recorded as well.
    bool Display() override
    {
        Flush();
        return true;
    }
    void GetSize(int* width, int* height) const override
    {
        *width = 1280;
        *height = 720;
    }
    std::unique_ptr<AbstractSurface> CreateSurface() override
    {
        return std::make_unique<RecordingSurface>(this, &bound_);
    }
    std::unique_ptr<RecordingSurface> MakeSurface(uint32_t width, uint32_t height)
    {
        return std::make_unique<RecordingSurface>(this, &bound_, width, height);
    }
    bool stream_video_data(const uint8_t*, uint32_t) override { return false; }
    bool draw_video(kr_video_draw_info*) override { return false; }

    std::vector<RecordedDraw> draws;

protected:
    bool InitializeContext() override { return true; }
    bool ShutdownContext() override { return true; }
    // The caller owns the buffer; buffer_ only observes it and is valid for as long as the caller
    // keeps it.
    std::unique_ptr<AbstractVertexBuffer> CreateVertexBuffer() override
    {
        auto buffer = std::make_unique<Buffer>();
        buffer_ = buffer.get();
        return buffer;
    }
    void UnbindTexture() override { bound_ = nullptr; }
    bool DrawIndexed(uint32_t first_index, uint32_t index_count, uint32_t vertex_count, uint32_t first_vertex) override
    {
        RecordedDraw draw{bound_, first_index, index_count, vertex_count, first_vertex, {}, {}};
        // first_vertex is a position in the whole buffer: a batch of 4 vertices after one of 16
        // copies elements 16 to 19.
        draw.vertices.assign(buffer_->vertices.begin() + first_vertex,
                             buffer_->vertices.begin() + first_vertex + vertex_count);
        draw.indices.assign(buffer_->indices.begin() + first_index, buffer_->indices.begin() + first_index + index_count);
        draws.push_back(std::move(draw));
        return true;
    }

private:
    struct Buffer : AbstractVertexBuffer {
        bool Create(uint32_t max_vertices, uint32_t max_indices) override
        {
            // Sized once up front, so the pointers Lock hands out stay valid while the cache is
            // being filled.
            vertices.resize(max_vertices);
            indices.resize(max_indices);
            return true;
        }
        void Bind() override {}
        bool Lock(GraphicsVertex** v, uint16_t** i) override
        {
            *v = vertices.data();
            *i = indices.data();
            return true;
        }
        void Unlock() override {}
        std::vector<GraphicsVertex> vertices;
        std::vector<uint16_t> indices;
    };

    const AbstractSurface* bound_ = nullptr;
    Buffer* buffer_ = nullptr;
};
