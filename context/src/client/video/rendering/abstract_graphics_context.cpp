/*
 * Collects rectangles and triangles in one locked vertex and index buffer and draws them in
 * batches, one per run of the same surface. Drawing calls append vertices and extend the last
 * batch; Flush unlocks the buffer, draws the batches in order and locks it again for the next
 * ones. The write pointers are null while the buffer is not locked, and the adding methods then
 * drop their shape. Separately, it remembers the last picture size the stream announced and
 * reports changes.
 */
#include "client/video/rendering/abstract_graphics_context.h"

#include "client/video/rendering/abstract_surface.h"
#include "client/video/rendering/abstract_vertex_buffer.h"
#include "logger/logger.h"
#include "client/video/decoding/abstract_video_decoder.h"

namespace {
// Room for the surface changes of a typical frame; the list grows only past it.
constexpr size_t kReservedBatches = 16;
}  // namespace

AbstractGraphicsContext::AbstractGraphicsContext(std::unique_ptr<AbstractTextService> text_service,
                                                 std::unique_ptr<StreamPictureSizeReader> picture_size_reader)
    : text_service_(std::move(text_service)), picture_size_reader_(std::move(picture_size_reader))
{
    batches_.reserve(kReservedBatches);
}

AbstractGraphicsContext::~AbstractGraphicsContext() = default;

std::unique_ptr<abstract_video_decoder> AbstractGraphicsContext::create_hardware_decoder(int, int)
{
    // Null makes the switching decoder stay with software.
    return nullptr;
}

bool AbstractGraphicsContext::Initialize()
{
    if (!InitializeContext()) {
        KR_LOG(KR_LOG_ERROR, "GraphicsContext initialize failed");
        return false;
    }
    // The renderer must be initialised first because it supplies the buffer. The buffer is left
    // locked, so shapes can be added at once.
    draw_cache_ = CreateVertexBuffer();
    if (!draw_cache_) {
        KR_LOG(KR_LOG_ERROR, "mDrawCacheBuffer initialize failed");
        return false;
    }
    draw_cache_->Create(kMaxVertices, kMaxIndices);
    vertex_count_ = 0;
    index_count_ = 0;
    LockDrawCache();
    KR_LOG(KR_LOG_INFO, "GraphicsContext initialize successful");
    return true;
}

bool AbstractGraphicsContext::Shutdown()
{
    if (draw_cache_) {
        // The buffer goes before the renderer that made it. Batches still waiting are dropped
        // undrawn.
        draw_cache_->Unlock();
        draw_cache_.reset();
        vertices_ = nullptr;
        indices_ = nullptr;
    }
    batches_.clear();
    const bool result = ShutdownContext();
    KR_LOG(KR_LOG_INFO, "GraphicsContext shutdown %s", result ? "successful" : "failed");
    return result;
}

void AbstractGraphicsContext::LockDrawCache()
{
    vertices_ = nullptr;
    indices_ = nullptr;
    // Locals take the result, so the members are either both set by a successful lock or both
    // null.
    GraphicsVertex* vertices = nullptr;
    uint16_t* indices = nullptr;
    if (draw_cache_ && draw_cache_->Lock(&vertices, &indices)) {
        vertices_ = vertices;
        indices_ = indices;
    }
}

bool AbstractGraphicsContext::SetColor(uint32_t argb)
{
    color_ = argb;
    return true;
}

bool AbstractGraphicsContext::SetTextColor(uint32_t argb)
{
    text_color_ = argb;
    return true;
}

bool AbstractGraphicsContext::FillRect(int x, int y, int width, int height)
{
    AddQuad(nullptr, x, y, width, height, 0, 0, 0, 0, color_);
    return true;
}

DrawBatch& AbstractGraphicsContext::BatchFor(AbstractSurface* surface, uint32_t vertices, uint32_t indices)
{
    // Only the last batch can grow, which keeps the drawing order: surfaces A, B, A give three
    // batches. Callers must come here before advancing the counts, as a new batch starts at the
    // current ones.
    if (batches_.empty() || batches_.back().surface != surface)
        batches_.push_back({surface, vertex_count_, 0, index_count_, 0});
    DrawBatch& batch = batches_.back();
    batch.vertex_count += vertices;
    batch.index_count += indices;
    return batch;
}

void AbstractGraphicsContext::AddQuad(AbstractSurface* surface, int x, int y, int width, int height, float u, float v,
                                      float du, float dv, uint32_t argb)
{
    // Flushing has to precede BatchFor, since it empties the batch list and zeroes the counts. For
    // quads the vertices run out first: 1024 quads fill all 4096 but use 6144 of the 8192 indices.
    if (vertex_count_ + 4 > kMaxVertices || index_count_ + 6 > kMaxIndices)
        Flush();
    if (!vertices_)
        return;  // the cache could not be locked; the next flush tries again
    const DrawBatch& batch = BatchFor(surface, 4, 6);
    // Indices are relative to the batch's first vertex, which the draw passes as base vertex.
    const auto base = uint16_t(vertex_count_ - batch.first_vertex);
    uint16_t* index = indices_ + index_count_;
    // Two triangles share the diagonal from top right to bottom left. With 12 vertices written and
    // the batch starting at 8, base is 4 and the indices are 4, 5, 7 and 5, 6, 7.
    index[0] = base;
    index[1] = uint16_t(base + 1);
    index[2] = uint16_t(base + 3);
    index[3] = uint16_t(base + 1);
    index[4] = uint16_t(base + 2);
    index[5] = uint16_t(base + 3);
    const float left = float(x), top = float(y), right = float(x + width), bottom = float(y + height);
    GraphicsVertex* vertex = vertices_ + vertex_count_;
    vertex[0] = {left, top, 0, argb, u, v};
    vertex[1] = {right, top, 0, argb, u + du, v};
    vertex[2] = {right, bottom, 0, argb, u + du, v + dv};
    vertex[3] = {left, bottom, 0, argb, u, v + dv};
    vertex_count_ += 4;
    index_count_ += 6;
}

// Both arrays hold three x, y pairs. Texels are scaled by the inverse size, so texel 32 on a
// surface 128 wide becomes 0.25. The corners keep the caller's order.
void AbstractGraphicsContext::AddTriangle(AbstractSurface* surface, const int screen[6], const int texels[6],
                                          float inverse_width, float inverse_height, uint32_t argb)
{
    if (vertex_count_ + 3 > kMaxVertices || index_count_ + 3 > kMaxIndices)
        Flush();
    if (!vertices_)
        return;
    const DrawBatch& batch = BatchFor(surface, 3, 3);
    const auto base = uint16_t(vertex_count_ - batch.first_vertex);
    for (int k = 0; k < 3; ++k) {
        indices_[index_count_ + k] = uint16_t(base + k);
        vertices_[vertex_count_ + k] = {float(screen[2 * k]), float(screen[2 * k + 1]), 0, argb,
                                        float(texels[2 * k]) * inverse_width,
                                        float(texels[2 * k + 1]) * inverse_height};
    }
    vertex_count_ += 3;
    index_count_ += 3;
}

void AbstractGraphicsContext::Flush()
{
    if (!draw_cache_)
        return;
    // The buffer is unlocked before it is bound and drawn from, and the pointers are cleared
    // because they no longer point to writable memory.
    draw_cache_->Unlock();
    vertices_ = nullptr;
    indices_ = nullptr;
    draw_cache_->Bind();
    for (const DrawBatch& batch : batches_) {
        if (batch.surface)
            batch.surface->Bind();
        else
            UnbindTexture();
        DrawIndexed(batch.first_index, batch.index_count, batch.vertex_count, batch.first_vertex);
    }
    batches_.clear();
    // Locking again even when no batch was waiting gives a failed lock another chance. The counts
    // restart at zero because new shapes overwrite the buffer from its beginning.
    LockDrawCache();
    vertex_count_ = 0;
    index_count_ = 0;
}

void AbstractGraphicsContext::DrawPendingOf(const AbstractSurface* surface)
{
    for (const DrawBatch& batch : batches_) {
        if (batch.surface == surface) {
            // Everything is drawn, not just this surface's batches, so that the order on screen
            // holds. The loop must end here because Flush has cleared the list it walks.
            Flush();
            return;
        }
    }
}

void AbstractSurface::DrawRect(int x, int y, int width, int height, int source_x, int source_y, int source_width,
                               int source_height)
{
    // Texture coordinates are fractions of the surface size: a source x of 32 on a width of 128
    // gives 0.25. The colour is copied into the vertices now, so a later SetColor leaves waiting
    // shapes unchanged.
    const float w = float(width_), h = float(height_);
    owner_->AddQuad(this, x, y, width, height, float(source_x) / w, float(source_y) / h, float(source_width) / w,
                    float(source_height) / h, owner_->color());
}

void AbstractSurface::DrawTriangle(const int screen[6], const int source[6])
{
    owner_->AddTriangle(this, screen, source, 1.0f / float(width_), 1.0f / float(height_), owner_->color());
}

bool AbstractGraphicsContext::stream_resolution_is_changed(const uint8_t* data, uint32_t size)
{
    int width = 0, height = 0;
    if (picture_size_reader_)
        picture_size_reader_->read(data, size, &width, &height);
    // A unit without a size, or a missing reader, leaves zeros and keeps the stored size. From the
    // initial 0 x 0, a first 1280 x 720 counts as a change, and repeating it does not.
    if (width == 0 || height == 0 || (width == stream_width_ && height == stream_height_))
        return false;
    KR_LOG(KR_LOG_DEBUG, "from %d x %d to %d x %d", stream_width_, stream_height_, width, height);
    stream_width_ = width;
    stream_height_ = height;
    return true;
}

bool AbstractGraphicsContext::stream_resolution_changed_after_first(const uint8_t* data, uint32_t size)
{
    // Called before the flag is tested so that the first unit's size is stored. The flag is used
    // up even if that unit announced no size; the first size to arrive later is then reported as a
    // change.
    const bool changed = stream_resolution_is_changed(data, size);
    if (first_access_unit_) {
        first_access_unit_ = false;
        return false;
    }
    return changed;
}
